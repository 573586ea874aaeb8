/*
 * Sends GetTickCount64 and Sleep to the clock installed through InstallClock when there is one,
 * and otherwise straight to the system's tick count and sleep. SystemClock wraps those same system
 * calls, so units that take a Clock object see the system's time whatever is installed.
 */
#include "platform/clock.h"

#include "platform/ticks.h"

#include <atomic>

namespace ostrel {
namespace {

// nullptr: the system's clock, read without an indirect call.
std::atomic<Clock*> g_installed{nullptr};

class SteadyClock final : public Clock {
  public:
    uint64_t NowMs() override { return SystemTickCount64(); }
    void SleepMs(unsigned milliseconds) override { SystemSleep(milliseconds); }
};

} // namespace

Clock& SystemClock() {
    // A function-local static is built once, on the first call, and C++ makes that first
    // construction thread-safe; each call returns this same object.
    static SteadyClock clock;
    return clock;
}

Clock* InstallClock(Clock* clock) {
    return g_installed.exchange(clock, std::memory_order_acq_rel);
}

uint64_t GetTickCount64() {
    // The acquire load pairs with the exchange in InstallClock, so a clock installed on another
    // thread is seen fully built; with none installed the system clock is read without a virtual
    // call.
    if (Clock* clock = g_installed.load(std::memory_order_acquire)) {
        return clock->NowMs();
    }
    return SystemTickCount64();
}

void Sleep(unsigned milliseconds) {
    if (Clock* clock = g_installed.load(std::memory_order_acquire)) {
        clock->SleepMs(milliseconds);
        return;
    }
    SystemSleep(milliseconds);
}

} // namespace ostrel
