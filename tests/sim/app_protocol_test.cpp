// The reader application's command set, driven with raw bytes over the pty as a terminal sends them.
#include "pty_peer.h"
#include "tag_database.h"
#include "virtual_reader.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>

namespace ostrel::sim {
namespace {

using test::PtyPeer;

// Each test gets a fresh VirtualReader started in SetUp, with a PtyPeer opened on its pty that
// plays the terminal's side.
class AppFixture : public ::testing::Test {
  protected:
    // Whatever options the caller passes, registerPort is forced off and eraseTimeScale to zero
    // before the start. A failed Start shows its error text in the assertion, and an ASSERT in
    // this void helper returns only from the helper.
    void StartReader(VirtualReaderOptions options = {}) {
        options.registerPort = false;
        options.eraseTimeScale = 0;
        reader_ = std::make_unique<VirtualReader>(options);
        std::string error;
        ASSERT_TRUE(reader_->Start(&error)) << error;
        peer_ = std::make_unique<PtyPeer>(reader_->PtsPath());
        ASSERT_TRUE(peer_->IsOpen());
    }
    void SetUp() override { StartReader(); }

    // Appends the CR that ends a command and returns the first reply line, or nullopt when
    // ReadLine gives up without a line. Any further lines of the reply stay unread.
    std::optional<std::string> Exchange(const std::string& command) {
        EXPECT_TRUE(peer_->Send(command + "\r"));
        return peer_->ReadLine();
    }

    std::unique_ptr<VirtualReader> reader_;
    std::unique_ptr<PtyPeer> peer_;
};

// What a command must get back.
enum class Expect { kExact, kContains, kAnyLine, kHash };

// One row of the command table. name becomes the gtest name suffix, so it must be unique and use
// only letters, digits and underscores. reply is ignored for kAnyLine and kHash.
struct CommandCase {
    const char* name;
    const char* command;
    Expect expect;
    const char* reply;
};

class CommandReply : public AppFixture, public ::testing::WithParamInterface<CommandCase> {};

// Checks the first reply line by the row's rule. The kHash rows are the commands the reader
// refuses, such as a word outside the user words, TON 21 or an unknown command, and their answer
// carries a '#'.
TEST_P(CommandReply, AnswersAsTheTerminalRelies) {
    const CommandCase& c = GetParam();
    const auto reply = Exchange(c.command);
    ASSERT_TRUE(reply.has_value()) << "no reply to " << c.command;
    switch (c.expect) {
    case Expect::kExact:
        EXPECT_EQ(*reply, c.reply);
        break;
    case Expect::kContains:
        EXPECT_NE(reply->find(c.reply), std::string::npos) << *reply;
        break;
    case Expect::kAnyLine:
        break;
    case Expect::kHash:
        EXPECT_NE(reply->find('#'), std::string::npos) << *reply;
        break;
    }
    // Every reply line ends in CR LF and nothing else follows a one-line reply.
    EXPECT_EQ(peer_->ReadFor(100), "");
}

// Worked values from the table: TON 03 answers "3", TIME 093007 answers "09:30:07" and DATE 311226
// answers "31.12.2026", while hour 25 and month 13 are refused. TRT echoes lower-case hex as sent,
// and TRT with no argument answers "0001" on a fresh reader.
INSTANTIATE_TEST_SUITE_P(
    CommandSet, CommandReply,
    ::testing::Values(CommandCase{"LoneCr", "", Expect::kAnyLine, ""},
                      CommandCase{"Version", "VER", Expect::kContains, "OSTREL LF READER"},
                      CommandCase{"TransponderQuery", "TRT", Expect::kExact, "0001"},
                      CommandCase{"TransponderSet", "TRT 0403", Expect::kExact, "0403"},
                      CommandCase{"TransponderSetLowerCaseEchoedAsSent", "TRT 040b", Expect::kExact, "040b"},
                      CommandCase{"Algo4305", "ALGO 14", Expect::kExact, "14"},
                      CommandCase{"Algo4115", "ALGO 34", Expect::kExact, "34"},
                      CommandCase{"AlgoHitagS", "ALGO 6", Expect::kExact, "6"},
                      CommandCase{"AlgoSemi", "ALGO 23", Expect::kExact, "23"},
                      CommandCase{"WriteWord", "WD 9 5441472D", Expect::kContains, "ACK"},
                      CommandCase{"WriteWord14", "WD 14 5C820000", Expect::kContains, "ACK"},
                      CommandCase{"WriteWordOutsideUserWords", "WD 7 5441472D", Expect::kHash, ""},
                      CommandCase{"Ard", "ARD 1", Expect::kExact, "1"},
                      CommandCase{"TemperatureType", "TTYPE 2", Expect::kExact, "2"},
                      CommandCase{"Cdb", "CDB 0", Expect::kExact, "0"},
                      CommandCase{"TemperatureUnit", "TUNIT 1", Expect::kExact, "1"},
                      CommandCase{"Hid", "HID 0", Expect::kExact, "0"},
                      CommandCase{"SwitchOffBelowTenLosesZero", "TON 03", Expect::kExact, "3"},
                      CommandCase{"SwitchOffFifteen", "TON 15", Expect::kExact, "15"},
                      CommandCase{"SwitchOffOutOfRange", "TON 21", Expect::kHash, ""},
                      CommandCase{"ReadingTime", "TOR 250", Expect::kExact, "250"},
                      CommandCase{"Vibration", "VMC 1", Expect::kExact, "1"},
                      CommandCase{"SerialOutput", "SOUT 1", Expect::kExact, "1"},
                      CommandCase{"PreCharacters", "AP 0102030405AB", Expect::kExact, "0102030405AB"},
                      CommandCase{"KeyboardPreCharacters", "HP 000000000000", Expect::kExact, "000000000000"},
                      CommandCase{"Separator1", "AS 2C", Expect::kExact, "2C"},
                      CommandCase{"KeyboardSeparator1", "HS 2C", Expect::kExact, "2C"},
                      CommandCase{"Separator2", "AD 2020", Expect::kExact, "2020"},
                      CommandCase{"KeyboardSeparator2", "HD 2020", Expect::kExact, "2020"},
                      CommandCase{"PostCharacters", "AT 0D0A", Expect::kExact, "0D0A"},
                      CommandCase{"KeyboardPostCharacters", "HT 0D0A", Expect::kExact, "0D0A"},
                      CommandCase{"SeparatorWrongLength", "AS 2C2C", Expect::kHash, ""},
                      CommandCase{"Semi", "SEMI 1", Expect::kExact, "1"},
                      CommandCase{"CarrierIdOffsetZero", "CIDO 0", Expect::kExact, "0"},
                      CommandCase{"CarrierIdOffset", "CIDO 5", Expect::kExact, "5"},
                      CommandCase{"CarrierIdLength", "CIDL 16", Expect::kExact, "16"},
                      CommandCase{"CarrierIdFormat", "CIDF 1", Expect::kExact, "1"},
                      CommandCase{"DataFormat", "FD 7", Expect::kExact, "7"},
                      CommandCase{"DataFormatUnknown", "FD 5", Expect::kHash, ""},
                      CommandCase{"Bluetooth", "BT 1", Expect::kExact, "1"},
                      CommandCase{"BluetoothMode", "BTM 0", Expect::kExact, "0"},
                      CommandCase{"Database", "DBA 1", Expect::kExact, "1"},
                      CommandCase{"Time", "TIME 093007", Expect::kExact, "09:30:07"},
                      CommandCase{"TimeInvalid", "TIME 256000", Expect::kHash, ""},
                      CommandCase{"Date", "DATE 311226", Expect::kExact, "31.12.2026"},
                      CommandCase{"DateInvalidMonth", "DATE 011326", Expect::kHash, ""},
                      CommandCase{"Save", "VSAVE", Expect::kExact, "OK"},
                      CommandCase{"CalibrationPage", "RD 4", Expect::kExact, "123450C7"},
                      CommandCase{"OtherPage", "RD 7", Expect::kHash, ""},
                      CommandCase{"UserWordNeverWritten", "RD 12", Expect::kExact, "00000000"},
                      CommandCase{"WordPastTheUserWords", "RD 15", Expect::kHash, ""},
                      CommandCase{"DeleteDatabase", "DL", Expect::kAnyLine, ""},
                      CommandCase{"Unknown", "HELLO", Expect::kHash, ""}),
    [](const auto& row) { return std::string(row.param.name); });

// VSAVE's answer must not look like a refusal, which is recognised by a '#' anywhere in the line.
TEST_F(AppFixture, SaveAnswerHoldsNoHash) {
    const auto reply = Exchange("VSAVE");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->find('#'), std::string::npos);
}

// ReadLine with 300 ms is repeated until no line comes, so the whole SL listing is collected and
// compared, in order, with the reader's own records.
TEST_F(AppFixture, ListsEverySeededRecordShapeAndClearsOnDelete) {
    ASSERT_TRUE(peer_->Send("SL\r"));
    std::vector<std::string> lines;
    while (auto line = peer_->ReadLine(300)) {
        lines.push_back(*line);
    }
    ASSERT_EQ(lines, reader_->Database());
    // Shapes by field count: 6 (data and temperature), 5 twice (one of them), 4 (neither).
    std::vector<size_t> commas;
    for (const auto& l : lines) {
        commas.push_back(static_cast<size_t>(std::count(l.begin(), l.end(), ',')));
    }
    EXPECT_NE(std::find(commas.begin(), commas.end(), 5u), commas.end());
    EXPECT_NE(std::find(commas.begin(), commas.end(), 3u), commas.end());
    EXPECT_GE(std::count(commas.begin(), commas.end(), 4u), 2);

    // DL must leave the reader's record list empty, and the SL answer that follows must hold no
    // comma, so it lists no record.
    ASSERT_TRUE(Exchange("DL"));
    EXPECT_TRUE(reader_->Database().empty());
    const auto empty = Exchange("SL");
    ASSERT_TRUE(empty) << "an empty database must still answer a line, or the terminal's wait runs out";
    EXPECT_EQ(empty->find(','), std::string::npos);
}

// With no tag present, WD answers a line without ACK and stores nothing. Once the tag is back the
// write lands, and its lower-case hex is kept in upper case, unlike TRT, which echoes what was
// sent.
TEST_F(AppFixture, WriteWithoutTagAnswersWithoutAck) {
    reader_->SetTagPresent(false);
    const auto reply = Exchange("WD 9 5441472D");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->find("ACK"), std::string::npos) << *reply;
    EXPECT_TRUE(reader_->TagWords().empty());

    reader_->SetTagPresent(true);
    ASSERT_TRUE(Exchange("WD 13 5c820000"));
    EXPECT_EQ(reader_->TagWords().at(13), "5C820000");
}

// Word 9 reads back in upper case. RD 0 and RD 1 must give the same 8-digit UID, while the
// calibration page keeps its fixed value. Without a tag, both reads answer exactly "NO TAG".
TEST_F(AppFixture, ReadsBackWhatWasWrittenAndTheTagsUid) {
    ASSERT_TRUE(Exchange("WD 9 5441472d"));
    EXPECT_EQ(Exchange("RD 9"), "5441472D");
    const auto uid = Exchange("RD 1");
    ASSERT_TRUE(uid);
    EXPECT_EQ(uid->size(), 8u);
    EXPECT_EQ(Exchange("RD 0"), uid);        // HITAG S keeps it in page 0, the EM 4x05 kinds in word 1
    EXPECT_EQ(Exchange("RD 4"), "123450C7"); // the calibration page stays the reader's own

    reader_->SetTagPresent(false);
    EXPECT_EQ(Exchange("RD 9"), "NO TAG");
    EXPECT_EQ(Exchange("RD 1"), "NO TAG");
}

// Lines beginning with 0FLASH are taken with 200 ms of silence each, unlike FLASH, which answers
// and restarts into the bootloader. Afterwards VER still answers and the mode stays kApplication.
TEST_F(AppFixture, ChannelCommandIsTakenWithoutReply) {
    for (const char* command : {"0FLASH1\r", "0FLASH4\r"}) {
        ASSERT_TRUE(peer_->Send(command));
        EXPECT_EQ(peer_->ReadFor(200), "") << command;
    }
    EXPECT_TRUE(Exchange("VER").has_value()) << "the application still answers";
    EXPECT_EQ(reader_->Mode(), ReaderMode::kApplication);
}

// Three commands sent in one write must be split at each CR and answered with one line each, in
// the order they were sent.
TEST_F(AppFixture, CommandsWrittenBackToBackAreAnsweredInOrder) {
    ASSERT_TRUE(peer_->Send("TRT 0403\rTON 03\rCIDL 16\r"));
    EXPECT_EQ(peer_->ReadLine(), "0403");
    EXPECT_EQ(peer_->ReadLine(), "3");
    EXPECT_EQ(peer_->ReadLine(), "16");
}

// A value that was set is what a later query answers, and Config() holds it under the command's
// name.
TEST_F(AppFixture, QueryAnswersTheLastValueSet) {
    ASSERT_EQ(Exchange("TRT 0409"), "0409");
    EXPECT_EQ(Exchange("TRT"), "0409");
    EXPECT_EQ(reader_->Config().at("TRT"), "0409");
}

// Each test gets its own state file path in the system temp folder, built from the process id and
// the test name so that concurrent runs and tests do not share a file. The file is removed before
// and after each test.
class StateFile : public ::testing::Test {
  protected:
    void SetUp() override {
        path_ = std::filesystem::temp_directory_path() /
                ("ostrel-sim-state-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove(path_);
    }
    void TearDown() override { std::filesystem::remove(path_); }

    std::filesystem::path path_;
};

// The inner scope ends the first reader and its peer before the second reader opens the same state
// path. TON 15 comes after VSAVE, so SavedConfig keeps "3", and after the restart TRT answers the
// saved 0403 while TON is back at 3.
TEST_F(StateFile, SavedConfigurationSurvivesARestartButUnsavedChangesDoNot) {
    VirtualReaderOptions options;
    options.registerPort = false;
    options.statePath = path_.string();
    {
        VirtualReader reader(options);
        ASSERT_TRUE(reader.Start());
        PtyPeer peer(reader.PtsPath());
        ASSERT_TRUE(peer.Send("TRT 0403\rVSAVE\rTON 15\r"));
        EXPECT_EQ(peer.ReadLine(), "0403");
        EXPECT_EQ(peer.ReadLine(), "OK");
        EXPECT_EQ(peer.ReadLine(), "15");
        EXPECT_EQ(reader.SavedConfig().at("TON"), "3");
    }
    VirtualReader again(options);
    ASSERT_TRUE(again.Start());
    PtyPeer peer(again.PtsPath());
    ASSERT_TRUE(peer.Send("TRT\rTON\r"));
    EXPECT_EQ(peer.ReadLine(), "0403");
    EXPECT_EQ(peer.ReadLine(), "3");
}

// The state path lies inside path_, which SetUp removed, so the save cannot be written. VSAVE
// answers kSaveFailed, and SavedConfig keeps TON at "3" even though the live value is 15.
TEST_F(StateFile, ASaveThatCannotBeWrittenIsAnsweredAsAnErrorAndNotKept) {
    VirtualReaderOptions options;
    options.registerPort = false;
    options.statePath = (path_ / "state").string(); // in a directory that does not exist
    VirtualReader reader(options);
    ASSERT_TRUE(reader.Start());
    PtyPeer peer(reader.PtsPath());
    ASSERT_TRUE(peer.Send("TON 15\rVSAVE\r"));
    EXPECT_EQ(peer.ReadLine(), "15");
    EXPECT_EQ(peer.ReadLine(), kSaveFailed);
    EXPECT_EQ(reader.SavedConfig().at("TON"), "3");
}

// A directory at the state path must make Start fail with an error that names the path. The test
// removes the directory it made.
TEST_F(StateFile, AStateFileThatIsNoRegularFileStopsTheStart) {
    std::filesystem::create_directory(path_);
    VirtualReaderOptions options;
    options.registerPort = false;
    options.statePath = path_.string();
    VirtualReader reader(options);
    std::string error;
    EXPECT_FALSE(reader.Start(&error));
    EXPECT_NE(error.find(path_.string()), std::string::npos) << error;
    std::filesystem::remove(path_);
}

// FormatConfig followed by ParseConfig must give back the same map. On parse, TON=99 is refused
// and leaves the default, an unknown key and a line without '=' are dropped, CR LF is accepted,
// and TOR=0050 is stored as "50".
TEST(ReaderConfigText, RoundTripsAndSkipsRefusedValues) {
    ReaderConfig config = DefaultConfig();
    config["TRT"] = "0403";
    config["AP"] = "0102030405AB";
    EXPECT_EQ(ParseConfig(FormatConfig(config)), config);

    const ReaderConfig parsed = ParseConfig("TON=99\nBOGUS=1\nTOR=0050\r\nno equals sign\n");
    EXPECT_EQ(parsed.at("TON"), DefaultConfig().at("TON"));
    EXPECT_EQ(parsed.at("TOR"), "50");
    EXPECT_EQ(parsed.count("BOGUS"), 0u);
}

// Blank lines yield no record, whether they end in CR LF or LF. Every other line is one record,
// kept without its line ending.
TEST(TagDatabaseText, OneRecordPerNonEmptyLine) {
    EXPECT_EQ(ParseDatabaseText("1,A,01.01.2026,10:00:00\r\n\r\n2,B,01.01.2026,10:00:01\n"),
              (std::vector<std::string>{"1,A,01.01.2026,10:00:00", "2,B,01.01.2026,10:00:01"}));
}

} // namespace
} // namespace ostrel::sim
