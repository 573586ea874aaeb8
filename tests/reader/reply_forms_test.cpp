#include "reader/reply_forms.h"

#include <algorithm>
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

// A command, a line that arrives after it, and whether the line is the command's reply.
struct ReplyCase {
    const char* name;
    const char* command;
    const char* line;
    bool reply;
};

class ReplyTableTest : public testing::TestWithParam<ReplyCase> {};

TEST_P(ReplyTableTest, EachCommandTakesTheLineOfItsForm) {
    const ReplyCase& c = GetParam();
    EXPECT_EQ(IsReplyTo(c.command, c.line), c.reply) << c.command << " <- " << c.line;
}

INSTANTIATE_TEST_SUITE_P(
    Commands, ReplyTableTest,
    testing::Values(
        // The transponder types: four hex digits; a tag read, the echo or a word are none.
        ReplyCase{"TrtMask", "TRT\r", "0401", true},
        ReplyCase{"TrtTagRead", "TRT\r", "982000000000006", false},
        ReplyCase{"TrtEcho", "TRT\r", "TRT", false}, ReplyCase{"TrtErrorMark", "TRT\r", "#ERR", true},
        ReplyCase{"TrtOtherWords", "TRT\r", "OK", false},
        // A setting: its value back, a leading zero dropped; the error mark ends the wait at once.
        ReplyCase{"SetTrtEcho", "TRT 0401\r", "0401", true},
        ReplyCase{"SetTrtTagRead", "TRT 0401\r", "982000000000006", false},
        ReplyCase{"SetTrtEchoOfCommand", "TRT 0401\r", "TRT 0401", false},
        ReplyCase{"TonWithoutLeadingZero", "TON 05\r", "5", true},
        ReplyCase{"TonWithLeadingZero", "TON 05\r", "05", true},
        ReplyCase{"TonOtherValue", "TON 05\r", "6", false},
        ReplyCase{"TonErrorMark", "TON 05\r", "#ERR", true},
        // A value that itself looks like a tag read is taken when it is the value sent.
        ReplyCase{"SoutLongHexValue", "SOUT 0D0A0D0A0D\r", "0D0A0D0A0D", true},
        ReplyCase{"Time", "TIME 092213\r", "09:22:13", true},
        ReplyCase{"TimeOther", "TIME 092213\r", "09:22:14", false},
        ReplyCase{"Date", "DATE 121226\r", "12.12.2026", true}, ReplyCase{"VsaveOk", "VSAVE\r", "OK", true},
        ReplyCase{"VsaveTagRead", "VSAVE\r", "999000000000001", false},
        ReplyCase{"VsaveEcho", "VSAVE\r", "VSAVE", false},
        // A tag write: a line with ACK (NACK too: the write judges it); a tag read is none.
        ReplyCase{"WriteAck", "WD 9 41424344\r", "ACK", true},
        ReplyCase{"WriteNack", "WD 9 41424344\r", "NACK", true},
        ReplyCase{"WriteNoTag", "WD 9 41424344\r", "NO TAG", true},
        ReplyCase{"WriteTagRead", "WD 9 41424344\r", "982000000000006", false},
        ReplyCase{"WriteEcho", "WD 9 41424344\r", "WD 9 41424344", false},
        ReplyCase{"WriteErrorMark", "WD 9 41424344\r", "#ERR", true},
        ReplyCase{"AlgoAnyWords", "ALGO 14\r", "14", true},
        ReplyCase{"AlgoTagRead", "ALGO 14\r", "999000000000001", false},
        // The calibration page.
        ReplyCase{"Page", "RD 4\r", "123450C7", true}, ReplyCase{"PageEcho", "RD 4\r", "RD 4", false},
        ReplyCase{"PageTagRead", "RD 4\r", "999000000000001", false},
        // The database.
        ReplyCase{"ListingRecord", "SL\r", "1,UID,12.12.2026,09:22:07", true},
        ReplyCase{"ListingEmpty", "SL\r", "DB EMPTY", true},
        ReplyCase{"ListingTagRead", "SL\r", "999000000000001", false},
        ReplyCase{"ListingEcho", "SL\r", "SL", false}, ReplyCase{"DeleteOk", "DL\r", "OK", true},
        ReplyCase{"DeleteErrorMark", "DL\r", "#ERR", true},
        ReplyCase{"DeleteTagRead", "DL\r", "982000000000006", false},
        ReplyCase{"DeleteEcho", "DL\r", "DL", false},
        // The hand-over and the version.
        ReplyCase{"Version", "VER\r", "OSTREL LF READER FW 3.12", true},
        ReplyCase{"VersionEcho", "VER\r", "VER", false},
        ReplyCase{"VersionTagRead", "VER\r", "999000000000001", false},
        ReplyCase{"FlashAnyWords", "FLASH\r", "OK", true},
        ReplyCase{"FlashEcho", "FLASH 1\r", "FLASH 1", false},
        ReplyCase{"ChannelNothing", "0FLASH2\r", "OK", false},
        // A command the table does not know: any line but a tag read and its echo.
        ReplyCase{"UnknownWords", "HELP\r", "commands: ...", true},
        ReplyCase{"UnknownEcho", "HELP\r", "HELP", false},
        ReplyCase{"UnknownTagRead", "HELP\r", "999000000000001", false}),
    [](const testing::TestParamInfo<ReplyCase>& row) { return row.param.name; });

TEST(ReplyTableTest, EveryCommandTheProgramSendsHasItsOwnRow) {
    EXPECT_EQ(ReplyFormOf("VER\r"), ReplyForm::kVersion);
    EXPECT_EQ(ReplyFormOf("VER"), ReplyForm::kVersion); // with or without its CR
    EXPECT_EQ(ReplyFormOf("FLASH 1\r"), ReplyForm::kAnyLine);
    EXPECT_EQ(ReplyFormOf("0FLASH1\r"), ReplyForm::kNone);
    EXPECT_EQ(ReplyFormOf("TRT\r"), ReplyForm::kTypeMask);
    EXPECT_EQ(ReplyFormOf("TRT 0001\r"), ReplyForm::kValueEcho);
    EXPECT_EQ(ReplyFormOf("SL\r"), ReplyForm::kListing);
    // Every setup step the window's defaults send is a row of its own, with the echo its step checks.
    PanelState panel;
    panel.fullIso = true;
    panel.setTimeDate.checked = true;
    for (const SetupStep& step : BuildSetupSteps(panel, std::tm{})) {
        const std::string keyword = step.command.substr(0, step.command.find_first_of(" \r"));
        const bool known = std::any_of(ReplyTable().begin(), ReplyTable().end(),
                                       [&](const ReplyRow& row) { return row.keyword == keyword; });
        EXPECT_TRUE(known) << step.command;
    }
}

} // namespace
} // namespace ostrel
