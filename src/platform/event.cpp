/*
 * Implements each event as a signalled flag guarded by mutex_ with its own condition variable,
 * plus a list of Waiters registered by WaitAny calls. Set raises the flag, wakes the event's own
 * Wait callers, then marks and notifies every registered Waiter. WaitAny shares one Waiter among
 * all its events and registers it before its first poll, so a Set between that poll and the sleep
 * still leaves woken true. It unregisters from every event before returning.
 */
#include "platform/event.h"

#include <algorithm>
#include <chrono>

namespace ostrel {

// A wait-any registers one of these with every event it waits on; Set() wakes it.
struct Event::Waiter {
    std::mutex mutex;
    std::condition_variable cv;
    bool woken = false;
};

Event::Event(std::string name) : name_(std::move(name)) {}
Event::~Event() = default;

void Event::Set() {
    std::vector<std::shared_ptr<Waiter>> waiters;
    {
        std::lock_guard lock(mutex_);
        signalled_ = true;
        // The list is copied under the lock, so the waiters are notified after mutex_ is released,
        // and the copied shared pointers keep each Waiter alive even if its WaitAny returns
        // meanwhile.
        waiters = waiters_;
    }
    cv_.notify_all();
    for (const auto& w : waiters) {
        {
            std::lock_guard lock(w->mutex);
            // woken is set under the waiter's own mutex, so a WaitAny that has checked woken but
            // not yet slept cannot miss this notification.
            w->woken = true;
        }
        w->cv.notify_all();
    }
}

void Event::Reset() {
    std::lock_guard lock(mutex_);
    signalled_ = false;
}

bool Event::IsSet() const {
    std::lock_guard lock(mutex_);
    return signalled_;
}

bool Event::Wait(int timeoutMs) {
    std::unique_lock lock(mutex_);
    if (timeoutMs < 0) {
        // Any negative timeout, not only kWaitForever, waits without limit.
        cv_.wait(lock, [this] { return signalled_; });
        return true;
    }
    return cv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return signalled_; });
}

void Event::AddWaiter(const std::shared_ptr<Waiter>& waiter) {
    std::lock_guard lock(mutex_);
    waiters_.push_back(waiter);
}

void Event::RemoveWaiter(const std::shared_ptr<Waiter>& waiter) {
    std::lock_guard lock(mutex_);
    std::erase(waiters_, waiter);
}

int Event::WaitAny(std::initializer_list<Event*> events, int timeoutMs) {
    return WaitAny(std::vector<Event*>(events), timeoutMs);
}

int Event::WaitAny(const std::vector<Event*>& events, int timeoutMs) {
    auto firstSet = [&events]() -> int {
        for (size_t i = 0; i < events.size(); ++i) {
            if (events[i]->IsSet()) {
                return static_cast<int>(i);
            }
        }
        return kWaitTimeout;
    };
    auto waiter = std::make_shared<Waiter>();
    for (Event* e : events) {
        e->AddWaiter(waiter);
    }
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    int result = firstSet();
    while (result == kWaitTimeout) {
        std::unique_lock lock(waiter->mutex);
        if (!waiter->woken) {
            if (timeoutMs < 0) {
                waiter->cv.wait(lock, [&] { return waiter->woken; });
            } else if (!waiter->cv.wait_until(lock, deadline, [&] { return waiter->woken; })) {
                // One last poll after the deadline, so an event set just as time ran out still
                // counts.
                lock.unlock();
                result = firstSet();
                break;
            }
        }
        // woken is cleared before the poll, so an event that was set and then Reset leads to
        // another sleep.
        waiter->woken = false;
        lock.unlock();
        result = firstSet();
    }
    for (Event* e : events) {
        e->RemoveWaiter(waiter);
    }
    return result;
}

} // namespace ostrel
