// The time source behind GetTickCount64 and Sleep (platform/ticks.h): the system's steady clock, unless
// another has been installed. Every deadline and pause of the core (the link's send stall, the reader's
// operation time-outs measured against GetTickCount64, the hand-over's and the download's pauses) reads
// it, so a test can install a clock on which those pauses pass at once while the program itself always
// runs on the system's.
//
// A Clock is also an object a unit takes (the serial link's receive thread does): its pauses are waits
// that the unit's wake signal ends early, so a test hands it a clock whose time moves only when the test
// says and sees each pause as it is asked for.
#pragma once

#include "platform/wake_signal.h"

#include <cstdint>

namespace ostrel {

class Clock {
  public:
    virtual ~Clock() = default;
    // Milliseconds since an arbitrary fixed point; never goes backwards.
    virtual uint64_t NowMs() = 0;
    // Returns once NowMs() has advanced by at least milliseconds.
    virtual void SleepMs(unsigned milliseconds) = 0;
    // Waits until wake is set (kWoken; it stays set) or milliseconds have passed on this clock
    // (kTimedOut; kWaitNoLimit: no limit). The system's clock waits on the signal itself.
    virtual WaitOutcome WaitForWake(WakeSignal& wake, int milliseconds) { return wake.Wait(milliseconds); }
};

// The system's steady clock as an object, for units that take their clock (never the installed one).
Clock& SystemClock();

// The system's steady clock, read directly (whatever clock is installed).
uint64_t SystemTickCount64();
void SystemSleep(unsigned milliseconds);

// Installs clock for the whole process (nullptr: the system's clock again) and returns the clock it
// replaces (nullptr for the system's). The caller keeps clock alive until it is replaced; it is meant to
// be swapped while no thread of the core is waiting on the clock being replaced.
Clock* InstallClock(Clock* clock);

// Installs a clock for the life of a scope and puts the one before back at its end.
class ScopedClock {
  public:
    explicit ScopedClock(Clock& clock) : previous_(InstallClock(&clock)) {}
    ~ScopedClock() { InstallClock(previous_); }
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

  private:
    Clock* previous_;
};

} // namespace ostrel
