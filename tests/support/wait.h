// How a test waits for what another thread or process does: on an event where there is one (Signal
// here, LineLatch for lines on a link), else by checking a condition until it holds. Every wait has an
// overall limit measured in real time, never on the clock a test may have installed (test_clock.h),
// so a limit keeps its length whatever the core's clock does; a wait that runs into it has failed.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace ostrel::test {

// Far longer than anything awaited takes, even under a sanitizer on a loaded machine.
inline constexpr int kWaitLimitMs = 10000;

// Checks condition until it holds or limitMs has passed; returns whether it held. For states that
// raise no event (a child process's output, a file, a flag of the core): the pause between checks
// starts at 1 ms and grows to 10 ms, so a quick change is seen quickly and a slow one costs little.
inline bool WaitUntil(int limitMs, const std::function<bool()>& condition) {
    using namespace std::chrono;
    const auto end = steady_clock::now() + milliseconds(limitMs);
    milliseconds pause(1);
    while (!condition()) {
        if (steady_clock::now() >= end) {
            return condition();
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, milliseconds(10));
    }
    return true;
}

// For checks that something does not happen: true when condition holds for the whole of ms (checked as
// WaitUntil checks), false as soon as it fails. The one wait that has to run its full length.
inline bool HoldsFor(int ms, const std::function<bool()>& condition) {
    return !WaitUntil(ms, [&] { return !condition(); });
}

// A count one thread raises (from a callback of the core, a sink, a hook) and another waits for.
class Signal {
  public:
    void Raise() {
        std::lock_guard lock(mutex_);
        ++count_;
        raised_.notify_all();
    }
    // True once the count has reached count; false when limitMs passed first.
    bool WaitFor(uint64_t count = 1, int limitMs = kWaitLimitMs) {
        std::unique_lock lock(mutex_);
        return raised_.wait_for(lock, std::chrono::milliseconds(limitMs), [&] { return count_ >= count; });
    }
    uint64_t Count() const {
        std::lock_guard lock(mutex_);
        return count_;
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable raised_;
    uint64_t count_ = 0;
};

} // namespace ostrel::test
