// The time the station engine goes by: when a run starts and how long it took, the pause that keeps a
// port's next run out of its last run's second, and the pause after a flash while the new firmware
// starts. A pause ends early when the run's stop is asked. The program runs on the system's clock; a
// test hands the engine a clock it moves on itself, so that no test waits a pause out.
#pragma once

#include "station/stop_request.h"

#include <cstdint>
#include <string>

namespace ostrel {

class StationClock {
  public:
    virtual ~StationClock() = default;
    // Milliseconds since an arbitrary fixed point; never goes backwards.
    virtual uint64_t NowMs() = 0;
    // Milliseconds since 1970-01-01 UTC: the second a record starts in.
    virtual int64_t UtcMs() = 0;
    // Returns once NowMs() has reached deadlineMs (true) or stop was asked (false), whichever comes first.
    virtual bool PauseUntil(uint64_t deadlineMs, StopRequest& stop) = 0;

    // PauseUntil ms from now.
    bool PauseFor(unsigned ms, StopRequest& stop) { return PauseUntil(NowMs() + ms, stop); }
};

// The system's: the core's steady clock (platform/ticks.h) and the calendar.
StationClock& SystemStationClock();

// The UTC second of utcMs as a record writes it ("2026-03-01T08:15:02Z").
std::string UtcSecondText(int64_t utcMs);

} // namespace ostrel
