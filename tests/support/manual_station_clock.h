// A station clock that moves only when the test moves it: a run's pause (the wait for a port's next
// second, the pause after a flash) ends when the test has advanced the clock past it or the run's stop is
// asked, so a test decides when a pause is over instead of waiting it out, and can wait for the moment a
// run starts pausing. Its calendar starts at a fixed second and moves with it.
#pragma once

#include "station/station_clock.h"
#include "support/wait.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace ostrel::test {

class ManualStationClock : public StationClock {
  public:
    // startUtcMs: the calendar time the clock starts at (by default 250 ms into a second).
    explicit ManualStationClock(int64_t startUtcMs = 1'800'000'000'250) : startUtcMs_(startUtcMs) {}

    uint64_t NowMs() override {
        std::lock_guard lock(mutex_);
        return nowMs_;
    }
    int64_t UtcMs() override {
        std::lock_guard lock(mutex_);
        return startUtcMs_ + static_cast<int64_t>(nowMs_);
    }
    bool PauseUntil(uint64_t deadlineMs, StopRequest& stop) override {
        bool stopped = false;
        // Runs on the thread that asks the stop, under the request's lock; it never takes that lock
        // while holding this clock's.
        StopRequest::Hook wake(stop, [&] {
            std::lock_guard lock(mutex_);
            stopped = true;
            changed_.notify_all();
        });
        std::unique_lock lock(mutex_);
        ++pauses_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return stopped || nowMs_ >= deadlineMs; });
        return !stopped;
    }

    void Advance(uint64_t ms) {
        std::lock_guard lock(mutex_);
        nowMs_ += ms;
        changed_.notify_all();
    }
    // True once count pauses have begun since the clock was made; false when limitMs (real time) passed.
    bool WaitForPauses(uint64_t count, int limitMs = kWaitLimitMs) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(limitMs), [&] { return pauses_ >= count; });
    }

  private:
    const int64_t startUtcMs_;
    std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t nowMs_ = 0;
    uint64_t pauses_ = 0;
};

} // namespace ostrel::test
