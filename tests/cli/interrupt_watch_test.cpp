// Ctrl-C during a long command: while the watch exists the request is noted and the program goes on;
// before and after, the handler that was there handles it.
#include "cli/interrupt_watch.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace ostrel::cli {
namespace {

// Far longer than a signal takes to reach the watch's thread: a wait that runs into it has failed.
constexpr auto kDeliveryLimit = std::chrono::seconds(10);

std::atomic<int> g_ownHandlerCalls{0};
extern "C" void CountingHandler(int) {
    ++g_ownHandlerCalls;
}

// Installs CountingHandler for the test and puts back what was there.
class OwnHandler {
  public:
    OwnHandler() {
        struct sigaction action {};
        action.sa_handler = CountingHandler;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGINT, &action, &previous_);
    }
    ~OwnHandler() { ::sigaction(SIGINT, &previous_, nullptr); }
    OwnHandler(const OwnHandler&) = delete;
    OwnHandler& operator=(const OwnHandler&) = delete;

  private:
    struct sigaction previous_ {};
};

bool SigintGoesTo(void (*handler)(int)) {
    struct sigaction current {};
    ::sigaction(SIGINT, nullptr, &current);
    return current.sa_handler == handler;
}

TEST(InterruptWatchTest, CtrlCIsNotedWhileWatchedAndTheOldHandlerIsBackAfter) {
    OwnHandler own;
    g_ownHandlerCalls = 0;
    {
        std::mutex mutex;
        std::condition_variable woken;
        int calls = 0;
        InterruptWatch watch([&] {
            std::lock_guard lock(mutex);
            ++calls;
            woken.notify_all();
        });
        EXPECT_FALSE(watch.Interrupted());
        ASSERT_EQ(::kill(::getpid(), SIGINT), 0);
        std::unique_lock lock(mutex);
        ASSERT_TRUE(woken.wait_for(lock, kDeliveryLimit, [&] { return calls == 1; }));
        EXPECT_TRUE(watch.Interrupted());
        EXPECT_EQ(g_ownHandlerCalls, 0) << "the request went past the watch";
    }
    EXPECT_TRUE(SigintGoesTo(CountingHandler)) << "the handler from before the watch was not put back";
    ASSERT_EQ(::raise(SIGINT), 0);
    // raise() delivers before it returns; a sanitizer's runtime may hand it on a moment later.
    const auto end = std::chrono::steady_clock::now() + kDeliveryLimit;
    while (g_ownHandlerCalls == 0 && std::chrono::steady_clock::now() < end) {
        std::this_thread::yield();
    }
    EXPECT_EQ(g_ownHandlerCalls, 1);
}

// A second long command in the same process starts without the first one's request.
TEST(InterruptWatchTest, ANewWatchStartsUninterrupted) {
    OwnHandler own;
    {
        std::mutex mutex;
        std::condition_variable woken;
        bool called = false;
        InterruptWatch first([&] {
            std::lock_guard lock(mutex);
            called = true;
            woken.notify_all();
        });
        ASSERT_EQ(::kill(::getpid(), SIGINT), 0);
        std::unique_lock lock(mutex);
        ASSERT_TRUE(woken.wait_for(lock, kDeliveryLimit, [&] { return called; }));
    }
    const InterruptWatch second;
    EXPECT_FALSE(second.Interrupted());
}

} // namespace
} // namespace ostrel::cli
