// A clock for tests whose time moves only when the test says so. A unit given it (a serial link) asks
// for a pause; the test sees the pause as asked (NextWaitMs), then moves the time on (Advance), which
// ends every pause whose end it passes. So a test checks the length of each pause without taking it, and
// the order of what the unit does stays the order the test drives.
#pragma once

#include "platform/clock.h"
#include "support/wait.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <mutex>

namespace ostrel::test {

class ManualClock : public Clock {
  public:
    uint64_t NowMs() override {
        std::lock_guard lock(mutex_);
        return now_;
    }

    // Returns once Advance has moved the time by milliseconds.
    void SleepMs(unsigned milliseconds) override {
        std::unique_lock lock(mutex_);
        auto waiter = Register(milliseconds, nullptr);
        changed_.wait(lock, [&] { return waiter->ended; });
        waiters_.erase(waiter);
    }

    // Ends on wake, or once Advance has moved the time past the pause. A pause the clock ended clears the
    // wake signal it set for that purpose; the unit then sees a plain time-out.
    WaitOutcome WaitForWake(WakeSignal& wake, int milliseconds) override {
        if (milliseconds <= 0) {
            return wake.Wait(milliseconds);
        }
        std::list<Waiter>::iterator waiter;
        {
            std::lock_guard lock(mutex_);
            waiter = Register(static_cast<unsigned>(milliseconds), &wake);
        }
        const WaitOutcome outcome = wake.Wait(kWaitNoLimit);
        std::lock_guard lock(mutex_);
        const bool ended = waiter->ended;
        waiters_.erase(waiter);
        if (ended) {
            wake.Clear();
            return WaitOutcome::kTimedOut;
        }
        return outcome;
    }

    // The length of the next pause asked for (in the order they were asked), waiting for it up to
    // limitMs of real time; -1 when none was asked for in that time.
    int NextWaitMs(int limitMs = kWaitLimitMs) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, std::chrono::milliseconds(limitMs),
                               [this] { return !asked_.empty(); })) {
            return -1;
        }
        const unsigned ms = asked_.front();
        asked_.pop_front();
        return static_cast<int>(ms);
    }

    // Moves the time on by milliseconds and ends every pause whose end that passes.
    void Advance(uint64_t milliseconds) {
        std::lock_guard lock(mutex_);
        now_ += milliseconds;
        for (Waiter& waiter : waiters_) {
            if (!waiter.ended && waiter.end <= now_) {
                waiter.ended = true;
                if (waiter.wake != nullptr) {
                    waiter.wake->Signal();
                }
            }
        }
        changed_.notify_all();
    }

  private:
    struct Waiter {
        uint64_t end;
        WakeSignal* wake;
        bool ended;
    };

    // mutex_ held.
    std::list<Waiter>::iterator Register(unsigned milliseconds, WakeSignal* wake) {
        asked_.push_back(milliseconds);
        waiters_.push_back(Waiter{now_ + milliseconds, wake, milliseconds == 0});
        changed_.notify_all();
        return std::prev(waiters_.end());
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t now_ = 0;
    std::list<Waiter> waiters_;
    std::deque<unsigned> asked_;
};

} // namespace ostrel::test
