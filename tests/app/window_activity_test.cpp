// What the window is doing: an operation and the update dialog exclude each other, and a close asked
// for while the update dialog is shown waits for it, once.
#include "app/window_activity.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace ostrel {
namespace {

TEST(WindowActivityTest, AnOperationRunsAloneAndRefusesTheClose) {
    WindowActivity activity;
    std::vector<std::string> seen;
    EXPECT_TRUE(activity.RunOperation(
        [&] {
            seen.push_back("operation");
            EXPECT_EQ(activity.RequestClose(), WindowActivity::CloseStep::Refuse);
            EXPECT_FALSE(activity.BeginUpdate());
            EXPECT_FALSE(activity.RunOperation([&] { seen.push_back("nested"); }, [] {}));
        },
        [&] { seen.push_back("after"); }));
    EXPECT_EQ(seen, (std::vector<std::string>{"operation", "after"}));
    EXPECT_TRUE(activity.Idle());
    EXPECT_EQ(activity.RequestClose(), WindowActivity::CloseStep::Close);
}

TEST(WindowActivityTest, ACloseDuringTheUpdateWaitsForItsDialog) {
    WindowActivity activity;
    ASSERT_TRUE(activity.BeginUpdate());
    EXPECT_FALSE(activity.RunOperation([] { ADD_FAILURE() << "no operation beside the update"; }, [] {}));
    EXPECT_EQ(activity.RequestClose(), WindowActivity::CloseStep::StopUpdate);
    activity.CloseAfterUpdate();
    EXPECT_TRUE(activity.EndUpdate()) << "the window closes now";
    // The next update's end closes nothing: the request was for the one before.
    ASSERT_TRUE(activity.BeginUpdate());
    EXPECT_FALSE(activity.EndUpdate());
}

} // namespace
} // namespace ostrel
