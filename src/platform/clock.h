// The time source behind GetTickCount64 and Sleep (platform/ticks.h): the system's steady clock, unless
// another has been installed. Every deadline and pause of the core (the link's send stall, the reader's
// operation time-outs measured against GetTickCount64, the hand-over's and the download's pauses) reads
// it, so a test can install a clock on which those pauses pass at once while the program itself always
// runs on the system's.
#pragma once

#include <cstdint>

namespace ostrel {

class Clock {
  public:
    virtual ~Clock() = default;
    // Milliseconds since an arbitrary fixed point; never goes backwards.
    virtual uint64_t NowMs() = 0;
    // Returns once NowMs() has advanced by at least milliseconds.
    virtual void SleepMs(unsigned milliseconds) = 0;
};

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
