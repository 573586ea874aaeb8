#include "reader/reply_forms.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

// A line and whether each command takes it as its reply.
struct FormCase {
    const char* name;
    const char* line;
    bool calibration;
    bool listing;
    bool version;
};

class ReplyFormTest : public testing::TestWithParam<FormCase> {};

TEST_P(ReplyFormTest, EachCommandTakesOnlyItsOwnForm) {
    const FormCase& c = GetParam();
    EXPECT_EQ(IsCalibrationReply(c.line), c.calibration);
    EXPECT_EQ(IsListingReply(c.line), c.listing);
    EXPECT_EQ(IsVersionReply(c.line), c.version);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ReplyFormTest,
    testing::Values(
        // A tag read is no command's reply, whatever its length.
        FormCase{"TagRead", "999000000000001", false, false, false},
        FormCase{"ThirteenDigitTagRead", "9820000000001", false, false, false},
        FormCase{"CalibrationPage", "123450C7", true, false, false},
        // Taken, so that the read refuses it at once instead of waiting out its time.
        FormCase{"ErrorMark", "#ERR", true, true, true}, FormCase{"ShortLine", "OK", true, false, true},
        FormCase{"Record", "1,276098100054321,-10.5,12.12.2026,09:22:07", false, true, true},
        FormCase{"RecordWithProcessingTime", "   12 ms : 7,UID,12.12.2026,09:22:07", false, true, true},
        FormCase{"RecordWithClockStamp", "09:22:07.015 7,UID,12.12.2026,09:22:07", false, true, true},
        FormCase{"EmptyDatabase", "DB EMPTY", false, true, true},
        FormCase{"TagReadWithTemperature", "999000000000001,38.2", false, false, true},
        FormCase{"Version", "OSTREL LF STM32F401 IMAGE 1A2B3C4D", false, false, true},
        FormCase{"EmptyLine", "", true, false, false}),
    [](const testing::TestParamInfo<FormCase>& row) { return row.param.name; });

TEST(DatabaseRecordsTest, KeepsOnlyRecordLines) {
    EXPECT_EQ(
        DatabaseRecords("999000000000001\r\n1,U,d,t\r\nDB EMPTY\r\n999000000000002\r\n2,U,d,t\r\npartial"),
        "1,U,d,t\r\n2,U,d,t\r\n");
    EXPECT_EQ(DatabaseRecords("DB EMPTY\r\n"), "");
}

TEST(SetupReplyFormTest, TheEchoOrTheErrorMarkIsTheReplyATagReadIsNot) {
    const std::vector<SetupStep> steps = BuildSetupSteps(PanelState{}, std::tm{});
    ASSERT_FALSE(steps.empty());
    const SetupStep& first = steps.front(); // "ARD n"
    const std::string echo =
        first.command.substr(first.echoOffset, first.command.size() - first.echoOffset - 1);
    EXPECT_TRUE(IsSetupReply(first, echo));
    EXPECT_TRUE(IsSetupReply(first, "#"));
    EXPECT_FALSE(IsSetupReply(first, "999000000000001"));
    const SetupStep& save = steps.back(); // VSAVE
    EXPECT_TRUE(IsSetupReply(save, "OK"));
    EXPECT_FALSE(IsSetupReply(save, "999000000000001"));
}

} // namespace
} // namespace ostrel
