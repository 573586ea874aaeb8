// The command line's history as a person uses it: Up and Down from a line being typed, and what is
// kept when commands are added.
#include "app/command_history.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

struct RecallCase {
    const char* name;
    std::vector<std::string> entries; // oldest first
    std::string line;                 // the command line when the keys are pressed
    std::string keys;                 // U for Up, D for Down
    std::string expected;             // the line afterwards
};

class CommandRecallTest : public ::testing::TestWithParam<RecallCase> {};

TEST_P(CommandRecallTest, KeysLeaveTheLineShowing) {
    CommandHistory history;
    history.SetEntries(GetParam().entries);
    std::string line = GetParam().line;
    for (const char key : GetParam().keys) {
        const auto recalled = key == 'U' ? history.Older(line) : history.Newer();
        if (recalled) {
            line = *recalled;
        }
    }
    EXPECT_EQ(line, GetParam().expected);
}

const std::vector<std::string> kThree{"VER", "RD 4", "WR 4 01"};

INSTANTIATE_TEST_SUITE_P(
    Keys, CommandRecallTest,
    ::testing::Values(RecallCase{"UpRecallsTheNewest", kThree, "", "U", "WR 4 01"},
                      RecallCase{"UpTwiceRecallsTheOneBefore", kThree, "", "UU", "RD 4"},
                      RecallCase{"UpStopsAtTheOldest", kThree, "", "UUUUU", "VER"},
                      RecallCase{"DownStepsBackTowardsTheNewest", kThree, "", "UUUD", "RD 4"},
                      RecallCase{"DownPastTheNewestGivesBackTheDraft", kThree, "RD", "UUDD", "RD"},
                      RecallCase{"DownWithoutARecallKeepsTheLine", kThree, "typed", "D", "typed"},
                      RecallCase{"UpPassesOverTheCommandJustSent", kThree, "WR 4 01", "U", "RD 4"},
                      RecallCase{"UpOnTheOnlyCommandShowsIt", {"VER"}, "VER", "U", "VER"},
                      RecallCase{"EmptyHistoryKeepsTheLine", {}, "typed", "UD", "typed"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(CommandHistoryTest, RepeatsOfTheNewestAndEmptyCommandsAreKeptOnce) {
    CommandHistory history;
    for (const char* command : {"VER", "VER", "", "RD 4", "VER", "VER"}) {
        history.Add(command);
    }
    EXPECT_EQ(history.Entries(), (std::vector<std::string>{"VER", "RD 4", "VER"}));
}

TEST(CommandHistoryTest, KeepsTheNewestHundred) {
    CommandHistory history;
    std::vector<std::string> stored;
    for (int i = 0; i < 130; ++i) {
        stored.push_back("C" + std::to_string(i));
    }
    history.SetEntries(stored);
    ASSERT_EQ(history.Entries().size(), kCommandHistoryLimit);
    EXPECT_EQ(history.Entries().front(), "C30");
    history.Add("NEW");
    ASSERT_EQ(history.Entries().size(), kCommandHistoryLimit);
    EXPECT_EQ(history.Entries().front(), "C31");
    EXPECT_EQ(history.Entries().back(), "NEW");
}

// Sending ends a recall: the next Up starts from the newest command again.
TEST(CommandHistoryTest, AddingEndsARecall) {
    CommandHistory history;
    history.SetEntries({"A", "B", "C"});
    ASSERT_EQ(history.Older(""), "C");
    ASSERT_EQ(history.Older("C"), "B");
    history.Add("B");
    EXPECT_EQ(history.Newer(), std::nullopt);
    EXPECT_EQ(history.Older(""), "B");
}

} // namespace
} // namespace ostrel
