/*
 * Backs StationClock with the system: a steady tick count for durations, the calendar for UTC
 * milliseconds, and a pause a stop can cut short; also renders a record's UTC second.
 */
#include "station/station_clock.h"

#include "platform/calendar_time.h"
#include "platform/ticks.h"

#include <chrono>
#include <ctime>

namespace ostrel {
namespace {

class SystemClock : public StationClock {
  public:
    uint64_t NowMs() override { return GetTickCount64(); }
    int64_t UtcMs() override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }
    bool PauseUntil(uint64_t deadlineMs, StopRequest& stop) override {
        const uint64_t now = NowMs();
        // A deadline already passed still reports a stop asked meanwhile.
        if (deadlineMs <= now) {
            return !stop.Requested();
        }
        return stop.PauseFor(static_cast<unsigned>(deadlineMs - now));
    }
};

} // namespace

StationClock& SystemStationClock() {
    static SystemClock clock;
    return clock;
}

std::string UtcSecondText(int64_t utcMs) {
    // Division truncates: 1500 ms gives second 1, but -1500 gives -1.
    const std::time_t seconds = static_cast<std::time_t>(utcMs / 1000);
    const std::tm utc = UtcCalendarTime(seconds);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

} // namespace ostrel
