#include "base/worker_thread.h"

#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

namespace ostrel {
namespace {

// A loop that waits for stop on a condition variable, as a real worker waits for its next job.
void WaitForStop(std::stop_token token, std::atomic<int>& finished) {
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    cv.wait(lock, token, [] { return false; });
    ++finished;
}

TEST(WorkerThread, StopReachesTheBodyAndJoinWaitsForItsEnd) {
    std::atomic<int> finished{0};
    WorkerThread worker;
    EXPECT_FALSE(worker.Running());
    worker.Start([&finished](std::stop_token token) { WaitForStop(token, finished); });
    EXPECT_TRUE(worker.Running());
    worker.RequestStop();
    worker.Join();
    EXPECT_FALSE(worker.Running());
    EXPECT_EQ(finished, 1);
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
    std::atomic<int> finished{0};
    {
        WorkerThread worker;
        worker.Start([&finished](std::stop_token token) { WaitForStop(token, finished); });
        worker.Start([&finished](std::stop_token token) { WaitForStop(token, finished); });
        EXPECT_EQ(finished, 1);
        EXPECT_TRUE(worker.Running());
    }
    EXPECT_EQ(finished, 2);
}

} // namespace
} // namespace ostrel
