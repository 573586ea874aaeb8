// The station's store writer: a call the store does not answer holds its caller for the bound only, and
// a writer whose thread is stuck in such a call says so every time it is closed, so that its owner never
// frees the store under that thread.
#include "station/store_writer.h"

#include <cerrno>
#include <future>
#include <gtest/gtest.h>

namespace ostrel {
namespace {

StoreBounds Short() {
    StoreBounds bounds;
    bounds.callMs = 100;
    bounds.stopMs = 100;
    return bounds;
}

TEST(StoreWriter, AnsweredCallGivesItsStatusAndTheThreadIsJoined) {
    StoreWriter writer(Short());
    EXPECT_TRUE(writer.Call([] { return Status{}; }).ok());
    const Status refused = writer.Call([] { return Status{Error{EACCES, "no"}}; });
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, EACCES);
    EXPECT_FALSE(writer.Stalled());
    EXPECT_FALSE(writer.Close()); // joined: nothing left running
    EXPECT_FALSE(writer.Close());
}

TEST(StoreWriter, AStuckCallTimesOutRefusesTheNextAndIsLeftRunningAtEveryClose) {
    // The store's call blocks until the test lets it go, as a dead connection blocks libpq.
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    StoreWriter writer(Short());
    const Status stuck = writer.Call([released] {
        released.wait();
        return Status{};
    });
    ASSERT_FALSE(stuck.ok());
    EXPECT_EQ(stuck.error().code, ETIMEDOUT);
    bool ran = false;
    const Status next = writer.Call([&ran] {
        ran = true;
        return Status{};
    });
    ASSERT_FALSE(next.ok()); // the thread is still in the stuck call: this one never gets to run
    EXPECT_FALSE(ran);
    writer.Hurry();
    EXPECT_TRUE(writer.Close());
    EXPECT_TRUE(writer.Close()); // a second close must not claim the thread was joined
    release->set_value();        // the thread ends on its own; the writer kept what it uses
}

TEST(StoreWriter, AStopRequestShortensAWaitToTheStopBound) {
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    StoreBounds bounds = Short();
    bounds.callMs = 60000; // only the stop bound can end this wait
    StoreWriter writer(bounds);
    writer.Stopping();
    const Status stuck = writer.Call([released] {
        released.wait();
        return Status{};
    });
    ASSERT_FALSE(stuck.ok());
    EXPECT_NE(stuck.error().text.find("of the stop request"), std::string::npos) << stuck.error().text;
    writer.Hurry();
    EXPECT_TRUE(writer.Close());
    release->set_value();
}

} // namespace
} // namespace ostrel
