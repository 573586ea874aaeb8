/*
 * Tests the Event wrapper. A manual-reset event stays signalled until Reset. WaitAny gives the
 * lowest index among the signalled events, or kWaitTimeout. Two events given the same name stay
 * independent. A wait wakes when another thread sets the event.
 */
#include "platform/event.h"
#include "platform/ticks.h"

#include <gtest/gtest.h>
#include <thread>

namespace ostrel {
namespace {

TEST(EventTest, ManualResetStaysSignalledUntilReset) {
    Event e("test");
    EXPECT_FALSE(e.Wait(0));
    e.Set();
    EXPECT_TRUE(e.Wait(0));
    EXPECT_TRUE(e.Wait(0));
    e.Reset();
    EXPECT_FALSE(e.Wait(10));
}

TEST(EventTest, WaitAnyReportsLowestSignalledIndex) {
    Event a, b, c;
    c.Set();
    b.Set();
    EXPECT_EQ(Event::WaitAny({&a, &b, &c}, 0), 1);
    b.Reset();
    c.Reset();
    EXPECT_EQ(Event::WaitAny({&a, &b, &c}, 20), kWaitTimeout);
}

TEST(EventTest, EventsOfTheSameNameAreSeparateEvents) {
    Event first("shared name");
    Event second("shared name");
    first.Set();
    EXPECT_TRUE(first.IsSet());
    EXPECT_FALSE(second.Wait(0));
    EXPECT_EQ(second.Name(), "shared name");
}

TEST(EventTest, WaitAnyWakesWhenAnotherThreadSets) {
    Event a, b;
    std::thread setter([&] {
        // The delay lets WaitAny start blocking before b is set; the 5000 limit only bounds a
        // failing run.
        Sleep(20);
        b.Set();
    });
    EXPECT_EQ(Event::WaitAny({&a, &b}, 5000), 1);
    setter.join();
}

} // namespace
} // namespace ostrel
