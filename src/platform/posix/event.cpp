// Events on a Unix: a flag under a mutex with a condition variable; a wait-any registers a waiter with
// every event it waits on, and Set wakes the waiters.
#include "platform/event.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace ostrel {
namespace {

// A wait-any registers one of these with every event it waits on; Set() wakes it.
struct Waiter {
    // woken is written and read under this mutex, so a Set that lands between WaitAny's check and
    // its wait is not lost.
    std::mutex mutex;
    std::condition_variable cv;
    bool woken = false;
};

} // namespace

struct Event::State {
    mutable std::mutex mutex;
    std::condition_variable cv;
    bool signalled = false;
    // Registered by WaitAny and removed before it returns; the shared_ptr keeps a waiter alive
    // while Set still holds its copy.
    std::vector<std::shared_ptr<Waiter>> waiters;

    void AddWaiter(const std::shared_ptr<Waiter>& waiter) {
        std::lock_guard lock(mutex);
        waiters.push_back(waiter);
    }
    void RemoveWaiter(const std::shared_ptr<Waiter>& waiter) {
        std::lock_guard lock(mutex);
        std::erase(waiters, waiter);
    }
};

Event::Event(std::string name) : name_(std::move(name)), state_(std::make_unique<State>()) {}
Event::~Event() = default;

void Event::Set() {
    std::vector<std::shared_ptr<Waiter>> waiters;
    {
        std::lock_guard lock(state_->mutex);
        state_->signalled = true;
        // The list is copied under the lock and notified outside it, so Set never holds the
        // event's mutex while taking a waiter's mutex.
        waiters = state_->waiters;
    }
    state_->cv.notify_all();
    for (const auto& w : waiters) {
        {
            std::lock_guard lock(w->mutex);
            w->woken = true;
        }
        w->cv.notify_all();
    }
}

void Event::Reset() {
    std::lock_guard lock(state_->mutex);
    state_->signalled = false;
}

bool Event::IsSet() const {
    std::lock_guard lock(state_->mutex);
    return state_->signalled;
}

// signalled stays true until Reset, so every waiter sees a set event, not just the first one. A
// negative timeout waits without limit.
bool Event::Wait(int timeoutMs) {
    std::unique_lock lock(state_->mutex);
    if (timeoutMs < 0) {
        state_->cv.wait(lock, [this] { return state_->signalled; });
        return true;
    }
    return state_->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                               [this] { return state_->signalled; });
}

int Event::WaitAny(std::initializer_list<Event*> events, int timeoutMs) {
    return WaitAny(std::vector<Event*>(events), timeoutMs);
}

int Event::WaitAny(const std::vector<Event*>& events, int timeoutMs) {
    assert(events.size() <= kMaxWaitAnyEvents);
    // When several events are set, the lowest index wins: with events 0 and 2 set, the result is
    // 0.
    auto firstSet = [&events]() -> int {
        for (size_t i = 0; i < events.size(); ++i) {
            if (events[i]->IsSet()) {
                return static_cast<int>(i);
            }
        }
        return kWaitTimeout;
    };
    auto waiter = std::make_shared<Waiter>();
    // The waiter is registered before the first check, so a Set that comes after the check still
    // wakes it.
    for (Event* e : events) {
        e->state_->AddWaiter(waiter);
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
                lock.unlock();
                result = firstSet();
                break;
            }
        }
        // woken is cleared before checking again; if the event was reset in the meantime, the loop
        // waits once more.
        waiter->woken = false;
        lock.unlock();
        result = firstSet();
    }
    // Each event drops the waiter, so a later Set no longer touches it.
    for (Event* e : events) {
        e->state_->RemoveWaiter(waiter);
    }
    return result;
}

} // namespace ostrel
