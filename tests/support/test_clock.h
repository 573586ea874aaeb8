// A clock for tests on which the core's pauses pass quickly: the hand-over's wait for the reader to
// restart, the download's pauses between passes, the pauses between Connect frames. Each Sleep pauses
// for a tenth of what it asks (a bare yield below 10 ms) and moves the clock on by the whole of it, so
// every deadline measured with GetTickCount64 still sees each pause at full length and the order of
// events on the line stays what the reader sees. Waits for a reply (an event with a time-out) keep
// real time: a peer answers in real time.
#pragma once

#include "platform/clock.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <thread>

namespace ostrel::test {

class FastClock : public Clock {
  public:
    explicit FastClock(unsigned factor = 10) : factor_(factor == 0 ? 1 : factor) {}

    uint64_t NowMs() override { return SystemTickCount64() + skipped_.load(std::memory_order_acquire); }

    void SleepMs(unsigned milliseconds) override {
        const unsigned real = milliseconds / factor_;
        if (real > 0) {
            SystemSleep(real);
        } else {
            std::this_thread::yield();
        }
        skipped_.fetch_add(milliseconds - real, std::memory_order_acq_rel);
    }

  private:
    const unsigned factor_;
    std::atomic<uint64_t> skipped_{0};
};

// How much faster a FastClockScope runs: 10, or OSTREL_TEST_CLOCK_FACTOR from the environment (1 runs
// the tests on real time, to compare or to look at a fault that only shows at the reader's own pace).
inline unsigned TestClockFactor() {
    const char* text = std::getenv("OSTREL_TEST_CLOCK_FACTOR");
    const long factor = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
    return factor >= 1 && factor <= 1000 ? static_cast<unsigned>(factor) : 10;
}

// Runs the core on a FastClock for as long as it lives; declare it before the objects whose threads
// read the clock, so that they have stopped when the system's clock comes back.
class FastClockScope {
  public:
    explicit FastClockScope(unsigned factor = TestClockFactor()) : clock_(factor), scope_(clock_) {}

  private:
    FastClock clock_;
    ScopedClock scope_;
};

} // namespace ostrel::test
