/*
 * Tests Result, which holds either a value or an Error, and Status, which is success by default or
 * an Error. Also tests Describe, Cause and WithCause, which join an error's message with its cause
 * only when the cause is neither empty nor already at the message's end. Cause returns what should
 * be shown beside the headline, empty when Describe leaves the cause out.
 */
#include "base/result.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace ostrel {
namespace {

// Returns a move-only value so the test shows Result can hold and give up such a type; a bare
// Error converts to a failed Result.
Result<std::unique_ptr<int>> MakeValue(bool fail) {
    if (fail) {
        return Error{5, "Input/output error"};
    }
    return std::make_unique<int>(7);
}

TEST(Result, HoldsAValueOrAnError) {
    auto good = MakeValue(false);
    ASSERT_TRUE(good.ok());
    // The bool conversion agrees with ok().
    EXPECT_TRUE(static_cast<bool>(good));
    EXPECT_EQ(**good, 7);
    std::unique_ptr<int> taken = std::move(good.value()); // move-only values can be taken out

    auto bad = MakeValue(true);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().code, 5);
    EXPECT_EQ(bad.error().text, "Input/output error");
}

TEST(Status, DefaultIsSuccessAndAnErrorIsFailure) {
    EXPECT_TRUE(Status{}.ok());
    // Code 0 still fails: failure comes from holding an Error, not from a nonzero code.
    const Status failed = Error{0, "Not a regular file"};
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().code, 0);
    EXPECT_EQ(failed.error().text, "Not a regular file");
}

// A message and its cause joined once: the one rule every front end shows an error with.
struct DescribedCase {
    const char* name;
    const char* message;
    const char* cause;
    const char* lines;   // Describe: the cause on a line of its own
    const char* oneLine; // Describe with ": " between
    const char* shown;   // what Cause gives beside the headline
};

class Described : public ::testing::TestWithParam<DescribedCase> {};

TEST_P(Described, SaysTheCauseOnce) {
    const DescribedCase& row = GetParam();
    // The row's cause is the Error's text and its message is set separately; Describe with no
    // separator puts the cause on its own line.
    Error error{5, row.cause};
    error.message = row.message;
    EXPECT_EQ(Describe(error), row.lines);
    EXPECT_EQ(Describe(error, ": "), row.oneLine);
    EXPECT_EQ(Cause(error), row.shown);
}

// The cause is dropped when it is empty, ends the message (as in "...lost: Input/output error") or
// equals it; a cause found only inside the message is still appended; with an empty message the
// cause alone is shown and Cause gives "".
INSTANTIATE_TEST_SUITE_P(
    Result, Described,
    ::testing::Values(
        DescribedCase{"CauseEmpty", "Failed to open ttyUSB0", "", "Failed to open ttyUSB0",
                      "Failed to open ttyUSB0", ""},
        DescribedCase{"CauseAlreadyEndsTheMessage", "connection to /dev/pts/7 lost: Input/output error",
                      "Input/output error", "connection to /dev/pts/7 lost: Input/output error",
                      "connection to /dev/pts/7 lost: Input/output error", ""},
        DescribedCase{"CauseIsTheMessage", "Not ready.", "Not ready.", "Not ready.", "Not ready.", ""},
        DescribedCase{"CauseDifferent", "Failed to open ttyUSB0", "Permission denied",
                      "Failed to open ttyUSB0\nPermission denied",
                      "Failed to open ttyUSB0: Permission denied", "Permission denied"},
        DescribedCase{"CauseInsideButNotAtTheEnd", "Input/output error on ttyUSB0", "Input/output error",
                      "Input/output error on ttyUSB0\nInput/output error",
                      "Input/output error on ttyUSB0: Input/output error", "Input/output error"},
        DescribedCase{"MessageEmpty", "", "Input/output error", "Input/output error", "Input/output error",
                      ""}),
    [](const testing::TestParamInfo<DescribedCase>& row) { return std::string(row.param.name); });

// WithCause wraps the cause in the given opening and closing marks; a cause already ending the
// message is not repeated, and with an empty message the cause appears without marks.
TEST(WithCause, JoinsBetweenTheGivenMarksOnce) {
    EXPECT_EQ(WithCause("Failed to open COM5", "Access is denied.", " (", ")"),
              "Failed to open COM5 (Access is denied.)");
    EXPECT_EQ(WithCause("Failed to open COM5: Access is denied.", "Access is denied.", " (", ")"),
              "Failed to open COM5: Access is denied.");
    EXPECT_EQ(WithCause("", "Access is denied.", " (", ")"), "Access is denied.");
}

} // namespace
} // namespace ostrel
