// Tag programming, calibration and the reader's database end to end, against the virtual reader on a
// real pseudo-terminal: what is written, what is restored, and what each failure says.
#include "reader/reader_operations_fixture.h"
#include "virtual_reader.h"

#include <gtest/gtest.h>
#include <string>

namespace ostrel {
namespace {

// A tag kind, the exact commands the reader should hear, the block number of the first data write,
// and the one message box text.
struct TagCase {
    const char* name;
    void (*select)(PanelState&);
    std::vector<std::string> commands;
    // Data goes to five consecutive blocks from here; the test checks the first and the last.
    int firstWord;
    const char* message;
};

class TagProgrammingTest : public ReaderOperationsTest, public testing::WithParamInterface<TagCase> {};

// The reader answers TRT with 0409, so the last command must restore exactly that. Every outcome
// must produce exactly one message box.
TEST_P(TagProgrammingTest, WritesBlocksAndRestoresTransponderTypes) {
    sim::VirtualReaderOptions options;
    options.answers["TRT"] = "0409";
    START_READER(options);
    GetParam().select(panel);

    const bool succeeded = Show(ops.ProgramDataOnTag());

    EXPECT_EQ(Sent(), GetParam().commands);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text, GetParam().message);
    // Success is read from the expected text: only success messages start with "data ".
    EXPECT_EQ(succeeded, std::string(GetParam().message).starts_with("data "));
    // Success informs; a tag that did not take the data is the reader's answer: a warning.
    EXPECT_EQ(host.messages[0].icon, succeeded ? MsgIcon::Information : MsgIcon::Exclamation);
    EXPECT_EQ(console.TransmitByteProtocol(), "54525420303430390D"); // the restore: TRT 0409 CR
    EXPECT_EQ(reader->Config().at("TRT"), "0409");
    // The first and fifth written words are checked at firstWord and firstWord + 4, for example
    // blocks 9 and 13 for EM 4305.
    if (GetParam().firstWord > 0) {
        const auto words = reader->TagWords();
        EXPECT_EQ(words.at(GetParam().firstWord), "5441472D");
        EXPECT_EQ(words.at(GetParam().firstWord + 4), "5C820000");
    }
}

// Each kind reads the types, sets its own ALGO (14, 34 or 6) and writes the same five words. Only
// the starting block differs (9, 10 or 8), and the restore comes last.
INSTANTIATE_TEST_SUITE_P(
    Kinds, TagProgrammingTest,
    testing::Values(TagCase{"Em4305",
                            [](PanelState& p) { p.tagType.Select(TagType::Em4305); },
                            {"TRT", "ALGO 14", "WD 9 5441472D", "WD 10 30303031", "WD 11 20202020",
                             "WD 12 20202020", "WD 13 5C820000", "TRT 0409"},
                            9,
                            "data \"TAG-0001\"\r\nsuccessfully programmed on an EM 4305 ISO transponder"},
                    TagCase{
                        "Em4115",
                        [](PanelState& p) { p.tagType.Select(TagType::Em4115); },
                        {"TRT", "ALGO 34", "WD 10 5441472D", "WD 11 30303031", "WD 12 20202020",
                         "WD 13 20202020", "WD 14 5C820000", "TRT 0409"},
                        10,
                        "data \"TAG-0001\"\r\nsuccessfully programmed on an EM 4115 ISO Temp transponder"},
                    TagCase{"HitagS",
                            [](PanelState& p) { p.tagType.Select(TagType::HitagS); },
                            {"TRT", "ALGO 6", "WD 8 5441472D", "WD 9 30303031", "WD 10 20202020",
                             "WD 11 20202020", "WD 12 5C820000", "TRT 0409"},
                            8,
                            "data \"TAG-0001\"\r\nsuccessfully programmed on an HITAG S ISO transponder"}),
    [](const auto& row) { return std::string(row.param.name); });

// A NACK to the second write stops the writing at once, and the types are still restored. Without
// a TRT override, the reader's own answer makes that restore "TRT 0001".
TEST_F(ReaderOperationsTest, NackReplyFailsTheWriteAndStillRestores) {
    sim::VirtualReaderOptions options;
    options.answers["WD 11 30303031"] = "NACK";
    START_READER(options);
    panel.tagType.Select(TagType::Em4115);

    EXPECT_FALSE(Show(ops.ProgramDataOnTag()));

    EXPECT_EQ(Sent(),
              (std::vector<std::string>{"TRT", "ALGO 34", "WD 10 5441472D", "WD 11 30303031", "TRT 0001"}));
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text,
              "programming data \"TAG-0001\"\r\non an EM 4115 ISO Temp transponder failed\n"
              "the reader replied \"NACK\"");
    ASSERT_TRUE(last);
    // The failing write, not the restore sent after it, is kept as the subject.
    EXPECT_EQ(last->subject, "WD 11 30303031");
}

// With no tag present, the first write is answered "NO TAG" and the run goes straight to the
// restore.
TEST_F(ReaderOperationsTest, NoTagAtTheReaderFailsAfterTheFirstWrite) {
    sim::VirtualReaderOptions options;
    options.tagPresent = false;
    START_READER(options);

    EXPECT_FALSE(Show(ops.ProgramDataOnTag()));
    EXPECT_EQ(Sent(), (std::vector<std::string>{"TRT", "ALGO 14", "WD 9 5441472D", "TRT 0001"}));
    EXPECT_EQ(LastMessage(), "programming data \"TAG-0001\"\r\non an EM 4305 ISO transponder failed\n"
                             "the reader replied \"NO TAG\"");
}

// A tag kind, the commands heard, and the expected box text when the first write is not answered.
struct SilentWriteCase {
    const char* name;
    bool em4305;
    std::vector<std::string> commands;
    const char* message; // empty: the time-out message
};

// Runs each SilentWriteCase on the running-reader fixture.
class SilentWriteTest : public ReaderOperationsTest, public testing::WithParamInterface<SilentWriteCase> {};

// The third reply is the one to the first write. An EM 4305 that stays silent there means no reader
// and ends the run unrestored; any other silent write is a block the transponder did not take.
TEST_P(SilentWriteTest, SilentFirstWrite) {
    // Drops the third reply, which answers the first WD after TRT and ALGO.
    sim::VirtualReaderOptions options;
    options.dropReplyNth = 3;
    START_READER(options);
    panel.tagType.Select(GetParam().em4305 ? TagType::Em4305 : TagType::Em4115);

    // quickOps keeps the wait at kSilentReaderWaitMs, so the time-out text below can name it.
    EXPECT_FALSE(Show(quickOps.ProgramDataOnTag()));
    EXPECT_EQ(Sent(), GetParam().commands);
    ASSERT_EQ(host.messages.size(), 1u);
    const std::string message = GetParam().message;
    EXPECT_EQ(host.messages[0].text, message.empty() ? "Failed to send at " + reader->PtsPath() +
                                                           "\nno reply to WD 9 5441472D within " +
                                                           std::to_string(kSilentReaderWaitMs) + " ms"
                                                     : message);
}

// EM 4305 ends after its write with no restore and gives the time-out text. EM 4115 restores TRT
// 0001 and reports the block as not taken, with "no reply".
INSTANTIATE_TEST_SUITE_P(
    Kinds, SilentWriteTest,
    testing::Values(
        SilentWriteCase{"Em4305EndsUnrestored", true, {"TRT", "ALGO 14", "WD 9 5441472D"}, ""},
        SilentWriteCase{
            "Em4115FailsAndRestores",
            false,
            {"TRT", "ALGO 34", "WD 10 5441472D", "TRT 0001"},
            "programming data \"TAG-0001\"\r\non an EM 4115 ISO Temp transponder failed\nno reply"}),
    [](const auto& row) { return std::string(row.param.name); });

// The TRT reply looks like a tag read, not a four-hex-digit mask. Programming stops after that
// single command, so the reader's types are never changed and need no restore.
TEST_F(ReaderOperationsTest, TypesReplyThatIsNoMaskChangesNothingOnTheReader) {
    sim::VirtualReaderOptions options;
    options.answers["TRT"] = "999000000012345";
    START_READER(options);

    EXPECT_FALSE(Show(ops.ProgramDataOnTag()));
    EXPECT_EQ(Sent(), std::vector<std::string>{"TRT"});
    EXPECT_EQ(ErrorTexts(), std::vector<std::string>{
                                "Failed to perform command TRT\r\nthe reader replied \"999000000012345\""});
}

// RD 4 fills the page and both trim fields from the reader's reply. The focus-loss handler then
// turns the decimal comma into a dot. The new value is computed from 25.0 and 24 without any
// further command.
TEST_F(ReaderOperationsTest, CheckCalibrationValueFillsPageAndTrimBits) {
    START_READER();

    EXPECT_TRUE(Show(ops.CheckCalibrationValue()));
    EXPECT_EQ(panel.calibrationPage.text, "123450C7");
    EXPECT_EQ(panel.fineTrim.text, "00110");
    EXPECT_EQ(panel.coarseTrim.text, "00111");
    EXPECT_EQ(console.TransmitByteProtocol(), "524420340D");

    panel.currentTemperature.text = "25,0";
    panel.newTemperature.text = "24";
    ops.OnKillFocusCurrentTemperature();
    EXPECT_EQ(panel.currentTemperature.text, "25.0");
    EXPECT_TRUE(Show(ops.ComputeNewCalibrationValue()));
    EXPECT_EQ(panel.calibrationPage.text, "123453A7");
    EXPECT_EQ(panel.fineTrim.text, "11101");
    EXPECT_EQ(Sent(), std::vector<std::string>{"RD 4"}); // the computation sends nothing
}

// The parameter is the reader's answer to RD 4.
class CalibrationReplyTest : public ReaderOperationsTest, public testing::WithParamInterface<const char*> {};

// The page field is filled beforehand. A rejected reply must leave it as it was and must not write
// any trim bits.
TEST_P(CalibrationReplyTest, ReplyThatIsNoPageLeavesFieldsAlone) {
    sim::VirtualReaderOptions options;
    options.answers["RD 4"] = GetParam();
    START_READER(options);
    panel.calibrationPage.text = "ABCDE0C7";

    EXPECT_FALSE(Show(ops.CheckCalibrationValue()));
    EXPECT_EQ(ErrorTexts(), std::vector<std::string>{"Reading Error"
                                                     "RD 4\r\nthe reader replied \"" +
                                                     std::string(GetParam()) + "\""});
    EXPECT_EQ(panel.calibrationPage.text, "ABCDE0C7");
    EXPECT_EQ(panel.fineTrim.text, "");
}

// Test names come from the reply's first character: '#' marks the error-mark row, anything else
// the short row.
INSTANTIATE_TEST_SUITE_P(Replies, CalibrationReplyTest, testing::Values("# read error", "1234"),
                         [](const auto& row) {
                             return std::string(row.param[0] == '#' ? "ErrorMark" : "TooShort");
                         });

// The temporary path is queued as the save dialog's answer. The expected listing is the reader's
// records, each ending in CR LF, exactly as the receive text must hold them.
TEST_F(ReaderOperationsTest, ReadDatabaseThenSaveWritesTheRecords) {
    START_READER();
    test::TempDir dir;
    host.fileAnswers.push_back(dir.File("db.xml"));
    const auto records = reader->Database();
    ASSERT_GE(records.size(), 2u);
    std::string listing;
    for (const auto& record : records) {
        listing += record + "\r\n";
    }

    EXPECT_TRUE(Show(ops.ReadDatabase()));
    ASSERT_TRUE(lines.WaitForLineFeeds(records.size())); // the rest of the listing follows the first line
    // Saving uses the text already received, not a new read from the reader.
    EXPECT_TRUE(Show(ops.SaveDatabase()));

    EXPECT_EQ(console.ReceiveText(), listing);
    ASSERT_EQ(host.fileRequests.size(), 1u);
    EXPECT_TRUE(host.fileRequests[0].save);
    EXPECT_EQ(LastMessage(), "Database successfully saved!");
    // The file must match exactly what BuildDatabaseSpreadsheet produces from the same listing.
    EXPECT_EQ(test::ReadFile(dir.File("db.xml")), BuildDatabaseSpreadsheet(listing));
    EXPECT_EQ(ops.SavePath(), dir.File("db.xml"));
}

// After DL, the virtual reader's database must be empty.
TEST_F(ReaderOperationsTest, DeleteDatabaseClearsTheReader) {
    START_READER();
    EXPECT_TRUE(Show(ops.DeleteDatabase()));
    EXPECT_TRUE(reader->Database().empty());
    EXPECT_EQ(console.TransmitByteProtocol(), "444C0D");
}

// No reader is started. With no queued file answer the dialog counts as cancelled: the save
// succeeds and shows nothing. The second save gets a path in a directory that does not exist.
TEST_F(ReaderOperationsTest, SaveDatabaseCancelledWritesNothingAndUnwritableFails) {
    EXPECT_TRUE(Show(ops.SaveDatabase())); // the dialog was cancelled: nothing to do, nothing to say
    EXPECT_TRUE(host.messages.empty());

    host.fileAnswers.push_back("/nonexistent-dir/db.xml");
    EXPECT_FALSE(Show(ops.SaveDatabase()));
    // The box names the file and the system's reason.
    EXPECT_EQ(ErrorTexts(),
              std::vector<std::string>{"Saving failed!\n/nonexistent-dir/db.xml: No such file or directory"});
}

} // namespace
} // namespace ostrel

namespace ostrel {
namespace {

// The reader's line that failed an operation is kept as the reader sent it, without its line end: a
// CSV or JSON field that holds it stays on one line.
struct FailedReplyCase {
    // A test-name suffix, the command to answer, the failing reply, and the operation to run.
    const char* name;
    const char* command; // answered with the reply below
    const char* reply;
    OperationResult (*run)(ReaderOperations&);
};

// Runs each FailedReplyCase on the running-reader fixture.
class FailedReplyTest : public ReaderOperationsTest, public testing::WithParamInterface<FailedReplyCase> {};

// FailedReply must equal the reply text exactly; the line end the reader adds is stripped.
TEST_P(FailedReplyTest, KeepsTheReadersWordsWithoutTheirLineEnd) {
    sim::VirtualReaderOptions options;
    options.answers[GetParam().command] = GetParam().reply;
    START_READER(options);

    EXPECT_FALSE(GetParam().run(ops));
    EXPECT_EQ(ops.FailedReply(), GetParam().reply);
}

// One failing reply for each of four operations: a setup step, a tag write, the calibration page
// and the database delete.
INSTANTIATE_TEST_SUITE_P(
    Replies, FailedReplyTest,
    testing::Values(FailedReplyCase{"SetupStep", "ARD 1", "#ERR",
                                    [](ReaderOperations& o) { return o.SetupReader(); }},
                    FailedReplyCase{"TagWrite", "WD 9 5441472D", "NACK",
                                    [](ReaderOperations& o) { return o.ProgramDataOnTag(); }},
                    FailedReplyCase{"CalibrationPage", "RD 4", "#ERR",
                                    [](ReaderOperations& o) { return o.CheckCalibrationValue(); }},
                    FailedReplyCase{"DatabaseDelete", "DL", "#ERR",
                                    [](ReaderOperations& o) { return o.DeleteDatabase(); }}),
    [](const testing::TestParamInfo<FailedReplyCase>& row) { return std::string(row.param.name); });

} // namespace
} // namespace ostrel
