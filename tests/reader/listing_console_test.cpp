// The end of a database listing: the console's wait for quiet, a deadline or a stop. Lines are handed
// to the console as the receive thread hands them, from a thread of the test.
#include "platform/ticks.h"
#include "reader/listing_console.h"

#include <atomic>
#include <gtest/gtest.h>
#include <stop_token>
#include <thread>

namespace ostrel {
namespace {

// Far longer than any of these waits should take: a wait that runs into it was never ended.
constexpr uint64_t kNeverMs = 60000;
// A short quiet time, for waits that are meant to end by it.
constexpr uint64_t kShortQuietMs = 30;

TEST(ListingConsoleTest, KeepsEveryLineWithCrLfAndCountsSinceTheClear) {
    ListingConsole console;
    console.OnLineCompleted("one");
    console.ClearReceiveText();
    console.OnLineCompleted("two");
    console.OnLineCompleted("");
    EXPECT_EQ(console.ReceiveText(), "two\r\n\r\n");
    EXPECT_EQ(console.LinesSinceClear(), 2u);
}

TEST(ListingConsoleTest, QuietLineEndsTheWaitAfterTheQuietTime) {
    ListingConsole console;
    const uint64_t start = GetTickCount64();
    console.OnLineCompleted("record");
    EXPECT_EQ(console.WaitUntilQuiet(kShortQuietMs, start + kNeverMs), QuietWait::kQuiet);
    EXPECT_GE(GetTickCount64() - start, kShortQuietMs) << "ended before the quiet time had passed";
}

// Far longer than the gap between two lines of a thread that does nothing else, even on a loaded
// machine running it under Wine beside two compilers; short enough that a few of them are quickly waited
// out.
constexpr uint64_t kTalkerQuietMs = 400;

// A reader that keeps talking: every line moves the quiet time on, so only the deadline ends the wait,
// and every line sent meanwhile has been kept.
TEST(ListingConsoleTest, LinesThatKeepComingEndTheWaitAtTheDeadline) {
    ListingConsole console;
    std::atomic<bool> waiting{true};
    std::atomic<uint64_t> sent{0};
    std::thread talker([&] {
        while (waiting) {
            console.OnLineCompleted("tag");
            ++sent;
            std::this_thread::yield();
        }
    });
    // Several quiet times long: a wait that did not count each line would end by quiet long before.
    const uint64_t deadline = GetTickCount64() + 4 * kTalkerQuietMs;
    const QuietWait how = console.WaitUntilQuiet(kTalkerQuietMs, deadline);
    waiting = false;
    talker.join();
    EXPECT_EQ(how, QuietWait::kDeadline);
    EXPECT_GE(GetTickCount64(), deadline);
    EXPECT_EQ(console.LinesSinceClear(), sent.load());
}

TEST(ListingConsoleTest, PassedDeadlineEndsAWaitThatIsNotQuietAtOnce) {
    ListingConsole console;
    console.OnLineCompleted("record");
    EXPECT_EQ(console.WaitUntilQuiet(kNeverMs, GetTickCount64()), QuietWait::kDeadline);
}

TEST(ListingConsoleTest, StopEndsTheWait) {
    ListingConsole console;
    std::stop_source before;
    before.request_stop();
    EXPECT_EQ(console.WaitUntilQuiet(kNeverMs, GetTickCount64() + kNeverMs, before.get_token()),
              QuietWait::kStopped);

    // A stop that comes while the wait blocks: the wait cannot end by quiet or deadline in this test's
    // time, so returning at all shows that the stop woke it.
    std::stop_source during;
    std::thread stopper([&] { during.request_stop(); });
    const QuietWait how = console.WaitUntilQuiet(kNeverMs, GetTickCount64() + kNeverMs, during.get_token());
    stopper.join();
    EXPECT_EQ(how, QuietWait::kStopped);
}

} // namespace
} // namespace ostrel
