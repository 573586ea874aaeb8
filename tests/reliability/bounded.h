// Helpers that keep a reliability test from hanging: work that must end is run on its own thread and
// the test process is stopped with a message when it does not, since a hung call cannot be joined.
#pragma once

#include "platform/ticks.h"
#include "support/wait.h" // WaitUntil, for the tests that include this

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace ostrel::test {

// Runs fn and returns once it has ended; aborts the test process with what as the reason when it is
// still running after limitMs.
inline void RunBounded(const std::string& what, int limitMs, const std::function<void()>& fn) {
    struct State {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
    };
    auto state = std::make_shared<State>();
    std::thread worker([state, &fn] {
        fn();
        std::lock_guard lock(state->mutex);
        state->done = true;
        state->cv.notify_all();
    });
    std::unique_lock lock(state->mutex);
    if (!state->cv.wait_for(lock, std::chrono::milliseconds(limitMs), [&] { return state->done; })) {
        std::fprintf(stderr, "%s did not end within %d ms: the test is stopped here\n", what.c_str(),
                     limitMs);
        std::fflush(stderr);
        std::abort();
    }
    lock.unlock();
    worker.join();
}

} // namespace ostrel::test
