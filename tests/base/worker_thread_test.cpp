#include "base/worker_thread.h"

#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

namespace ostrel {
namespace {

// What a worker waits on, as a real worker waits on its port or its next job: woken by the function
// given to Start, never by a callback on the token.
struct Waiting {
    std::mutex mutex;
    std::condition_variable cv;
    bool woken = false;
    std::atomic<int> finished{0};
    std::atomic<int> sawStopWhenWoken{0};

    void Wake() {
        {
            std::lock_guard lock(mutex);
            woken = true;
        }
        cv.notify_all();
    }
    void WaitForStop(const std::stop_token& token) {
        std::unique_lock lock(mutex);
        cv.wait(lock, [this] { return woken; });
        woken = false;
        // The request is set before the wake: a woken worker finds it.
        sawStopWhenWoken += token.stop_requested() ? 1 : 0;
        ++finished;
    }
};

TEST(WorkerThread, StopReachesTheBodyAndJoinWaitsForItsEnd) {
    Waiting waiting;
    WorkerThread worker;
    EXPECT_FALSE(worker.Running());
    worker.Start([&waiting](std::stop_token token) { waiting.WaitForStop(token); },
                 [&waiting] { waiting.Wake(); });
    EXPECT_TRUE(worker.Running());
    worker.RequestStop();
    worker.Join();
    EXPECT_FALSE(worker.Running());
    EXPECT_EQ(waiting.finished, 1);
    EXPECT_EQ(waiting.sawStopWhenWoken, 1);
    worker.Join(); // joining twice is harmless
}

TEST(WorkerThread, RunningTurnsFalseWhenTheBodyReturnsByItself) {
    WorkerThread worker;
    worker.Start([](std::stop_token) {});
    // No stop was requested and Join only waits: the thread itself has cleared the flag.
    worker.Join();
    EXPECT_FALSE(worker.Running());
    EXPECT_FALSE(worker.Started());
}

TEST(WorkerThread, RestartStopsThePreviousThreadAndTheDestructorStopsTheLast) {
    Waiting waiting;
    {
        WorkerThread worker;
        auto body = [&waiting](std::stop_token token) { waiting.WaitForStop(token); };
        worker.Start(body, [&waiting] { waiting.Wake(); });
        worker.Start(body, [&waiting] { waiting.Wake(); });
        EXPECT_EQ(waiting.finished, 1);
        EXPECT_TRUE(worker.Running());
    }
    EXPECT_EQ(waiting.finished, 2);
    EXPECT_EQ(waiting.sawStopWhenWoken, 2);
}

} // namespace
} // namespace ostrel
