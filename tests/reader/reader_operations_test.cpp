// The reader operations end to end: a real pseudo-terminal, the real receive thread, and the virtual
// reader (or, for line ends it never sends, a scripted reader) on the far end.
#include "app/console_log.h"
#include "app/operation_outcome.h"
#include "base/messages.h"
#include "platform/ticks.h"
#include "reader/database_export.h"
#include "reader/reader_operations.h"
#include "support/line_latch.h"
#include "support/pty_peer.h"
#include "support/recording_host.h"
#include "virtual_reader.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace ostrel {
namespace {

// Answers every command line (without its CR) with the bytes the function returns.
class ScriptedReader {
  public:
    using Answer = std::function<std::string(const std::string& command)>;

    explicit ScriptedReader(Answer answer) : answer_(std::move(answer)) {
        if (peer_.Ok()) {
            thread_ = std::thread([this] { Run(); });
        }
    }
    ~ScriptedReader() {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    bool Ok() const { return peer_.Ok(); }
    const std::string& Path() const { return peer_.SlavePath(); }
    std::vector<std::string> Commands() const {
        std::lock_guard lock(mutex_);
        return commands_;
    }

  private:
    void Run() {
        std::string pending;
        while (!stop_) {
            pollfd p{peer_.MasterFd(), POLLIN, 0};
            if (::poll(&p, 1, 10) <= 0 || (p.revents & POLLIN) == 0) {
                continue;
            }
            char buf[256];
            const ssize_t n = ::read(peer_.MasterFd(), buf, sizeof buf);
            if (n <= 0) {
                return;
            }
            pending.append(buf, static_cast<size_t>(n));
            for (size_t cr = pending.find('\r'); cr != std::string::npos; cr = pending.find('\r')) {
                const std::string command = pending.substr(0, cr);
                pending.erase(0, cr + 1);
                {
                    std::lock_guard lock(mutex_);
                    commands_.push_back(command);
                }
                peer_.Write(answer_(command));
            }
        }
    }

    test::PtyPeer peer_;
    Answer answer_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> commands_;
    std::thread thread_;
};

PanelState ValidPanel() {
    PanelState p;
    p.enableData.checked = true;
    p.isoFdx.checked = true;
    p.ask64.checked = true;
    p.tempEm4115.checked = true;
    p.celsius.checked = true;
    p.ton.text = "03";
    p.tor.text = "05";
    p.vmc.checked = true;
    p.setTimeDate.checked = true;
    p.database.checked = true;
    p.soutIso.checked = true;
    p.semiMode = true;
    p.semi.checked = true;
    p.carrierIdOffset.text = "02";
    p.carrierIdLength.text = "10";
    p.carrierIdAscii.checked = true;
    p.formatIso11784.checked = true;
    p.iso11784Dec.checked = true;
    p.bluetooth.checked = true;
    p.bluetoothHid.checked = true;
    p.preCharacters.text = "000000000000";
    p.seperator1.text = "20";
    p.seperator2.text = "2C00";
    p.postCharacters.text = "0D0A";
    p.fullIso = true;
    p.type4305.checked = true;
    p.data.text = "TAG-0001";
    return p;
}

// Long enough for every reply the virtual reader does send, even under a sanitizer on a loaded
// machine (they take milliseconds); short enough that waiting out a dropped one costs little.
constexpr int kSilentReaderWaitMs = 500;
constexpr ReplyWaits kSilentReaderWaits{kSilentReaderWaitMs, kSilentReaderWaitMs, kSilentReaderWaitMs,
                                        kSilentReaderWaitMs, kSilentReaderWaitMs};

class ReaderOperationsTest : public testing::Test {
  protected:
    ReaderOperationsTest() {
        link.AddSink(console);
        link.AddSink(lines); // after the console: a line the latch has seen is in the receive text
    }

    // Starts the virtual reader and opens its port through the real receive thread.
    void StartReader(sim::VirtualReaderOptions options = {}) {
        options.registerPort = false;
        reader = std::make_unique<sim::VirtualReader>(std::move(options));
        std::string error;
        if (!reader->Start(&error)) {
            GTEST_SKIP() << "no virtual reader: " << error;
        }
        Attach(reader->PtsPath());
    }
    void Attach(const std::string& path) {
        const Status opened = link.OpenComPort(path);
        ASSERT_TRUE(opened) << opened.error().text;
        link.StartReceiveThread();
    }
    std::vector<std::string> Sent() const { return reader->ReceivedLines(); }
    // Shows the outcome as the window does (the boxes land in host.messages); whether it succeeded.
    bool Show(const OperationResult& outcome) {
        last = outcome.ok() ? std::nullopt : std::optional<Error>(outcome.error());
        return ShowOperationOutcome(host, outcome);
    }
    std::vector<std::string> ErrorTexts() const {
        std::vector<std::string> out;
        for (const auto& m : host.messages) {
            if (m.caption == kErrorCaption) {
                out.push_back(m.text);
            }
        }
        return out;
    }
    std::string LastMessage() const {
        return host.messages.empty() ? std::string() : host.messages.back().text;
    }
    // Declared first so that it outlives the link that talks to it.
    std::unique_ptr<sim::VirtualReader> reader;
    test::LineLatch lines;
    ConsoleLog console; // the window's console: the link's lines reach it as they reach the window's
    SerialLink link;
    test::RecordingHost host;
    PanelState panel = ValidPanel();
    ReaderOperations ops{link, host, panel, console};
    std::optional<Error> last; // the failure of the last operation shown, with its step and cause
    // For a reader that leaves a command unanswered: the same operations with short waits, so that the
    // test does not wait out the reader's own (5.5 s per tag command, 1.5 s per setup step).
    ReaderOperations quickOps{link, host, panel, console, kSilentReaderWaits};
};

#define START_READER(...)                                                                                    \
    StartReader(__VA_ARGS__);                                                                                \
    if (IsSkipped() || HasFatalFailure()) {                                                                  \
        return;                                                                                              \
    }

TEST_F(ReaderOperationsTest, SetupCompletesAndReaderSavesThePanel) {
    START_READER();

    EXPECT_TRUE(Show(ops.SetupReader()));

    EXPECT_EQ(LastMessage(), "Setup completed successfully");
    EXPECT_EQ(ErrorTexts(), std::vector<std::string>{});
    EXPECT_EQ(Sent().size(), 28u);                             // SEMI on: no TRT, TTYPE, CDB, TUNIT
    EXPECT_EQ(console.TransmitByteProtocol(), "56534156450D"); // VSAVE CR
    const sim::ReaderConfig saved = reader->SavedConfig();
    const std::map<std::string, std::string> expected{{"ARD", "1"},
                                                      {"HID", "0"},
                                                      {"TON", "3"},
                                                      {"TOR", "50"},
                                                      {"VMC", "1"},
                                                      {"SOUT", "0"},
                                                      {"AP", "000000000000"},
                                                      {"HP", "000000000000"},
                                                      {"AS", "20"},
                                                      {"HS", "20"},
                                                      {"AD", "2C00"},
                                                      {"HD", "2C00"},
                                                      {"AT", "0D0A"},
                                                      {"HT", "0D0A"},
                                                      {"SEMI", "1"},
                                                      {"ALGO", "23"},
                                                      {"CIDO", "2"},
                                                      {"CIDL", "10"},
                                                      {"CIDF", "1"},
                                                      {"FD", "2"},
                                                      {"BT", "1"},
                                                      {"BTM", "1"},
                                                      {"DBA", "1"}};
    for (const auto& [key, value] : expected) {
        const auto it = saved.find(key);
        ASSERT_NE(it, saved.end()) << key;
        EXPECT_EQ(it->second, value) << key;
    }
}

TEST_F(ReaderOperationsTest, SetupWithSemiOffSendsTheTransponderSettings) {
    panel.semi.checked = false;
    panel.isoBde.checked = true;
    START_READER();

    EXPECT_TRUE(Show(ops.SetupReader()));
    const auto sent = Sent();
    EXPECT_EQ(std::vector<std::string>(sent.begin(), sent.begin() + 5),
              (std::vector<std::string>{"ARD 1", "TRT 0409", "TTYPE 1", "CDB 0", "TUNIT 0"}));
    EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](const auto& c) { return c.starts_with("CID"); }), 0);
    EXPECT_EQ(reader->SavedConfig().at("TRT"), "0409");
}

TEST_F(ReaderOperationsTest, WrongEchoStopsSetupAtThatCommand) {
    sim::VirtualReaderOptions options;
    options.answers["TOR 50"] = "51";
    START_READER(options);

    EXPECT_FALSE(Show(ops.SetupReader()));

    EXPECT_EQ(ErrorTexts(),
              std::vector<std::string>{"Failed to perform command TOR 50\r\nthe reader replied \"51\""});
    ASSERT_TRUE(last);
    EXPECT_EQ(last->step, "setup");
    EXPECT_EQ(last->subject, "TOR 50");
    EXPECT_EQ(Sent().back(), "TOR 50");
    EXPECT_NE(reader->SavedConfig().at("TOR"), "51");
}

TEST_F(ReaderOperationsTest, ErrorMarkDuringSetupFailsTheSave) {
    sim::VirtualReaderOptions options;
    options.answers["VSAVE"] = "# save error";
    START_READER(options);

    EXPECT_FALSE(Show(ops.SetupReader()));
    EXPECT_EQ(ErrorTexts(), std::vector<std::string>{
                                "Failed to perform command VSAVE\r\nthe reader replied \"# save error\""});
}

// A paused display keeps replies out of the receive text; the setup still judges every reply, so it
// neither misses an error mark nor refuses echoes it would accept on a running display.
struct PausedSetupRow {
    const char* name;
    const char* vsaveAnswer; // nullptr: the reader's own answer
    bool succeeds;
};
class PausedSetupTest : public ReaderOperationsTest, public testing::WithParamInterface<PausedSetupRow> {};

TEST_P(PausedSetupTest, PausedDisplayChangesNothingTheSetupDecides) {
    sim::VirtualReaderOptions options;
    if (GetParam().vsaveAnswer) {
        options.answers["VSAVE"] = GetParam().vsaveAnswer;
    }
    START_READER(options);
    console.SetDisplayPaused(true);

    EXPECT_EQ(Show(ops.SetupReader()), GetParam().succeeds);
    EXPECT_EQ(ErrorTexts(),
              GetParam().succeeds
                  ? std::vector<std::string>{}
                  : std::vector<std::string>{
                        "Failed to perform command VSAVE\r\nthe reader replied \"# save error\""});
}

INSTANTIATE_TEST_SUITE_P(Setup, PausedSetupTest,
                         testing::Values(PausedSetupRow{"ErrorMarkFromVsave", "# save error", false},
                                         PausedSetupRow{"ReaderSaves", nullptr, true}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(ReaderOperationsTest, SilentReaderEndsSetupWithItsTimeOut) {
    sim::VirtualReaderOptions options;
    options.dropReplyNth = 1;
    START_READER(options);

    EXPECT_FALSE(Show(quickOps.SetupReader()));
    EXPECT_EQ(ErrorTexts(), std::vector<std::string>{"Failed to send at " + reader->PtsPath() +
                                                     "\nno reply to ARD 1 within " +
                                                     std::to_string(kSilentReaderWaitMs) + " ms"});
    ASSERT_TRUE(last);
    EXPECT_EQ(last->code, ETIMEDOUT);
    EXPECT_EQ(Sent(), std::vector<std::string>{"ARD 1"});
}

// A reader that ends its lines with CR alone still ends every wait at that CR.
TEST_F(ReaderOperationsTest, SetupAgainstCrOnlyRepliesCompletes) {
    ScriptedReader scripted([](const std::string& command) -> std::string {
        if (command == "VSAVE") {
            return "OK\r";
        }
        std::string value = command.substr(command.find(' ') + 1);
        if (command.starts_with("TON 0")) {
            value.erase(0, 1);
        }
        if (command.starts_with("TIME") || command.starts_with("DATE")) {
            value.clear(); // an empty line confirms them as well
        }
        return value + "\r";
    });
    if (!scripted.Ok()) {
        GTEST_SKIP() << "no pseudo-terminal available";
    }
    Attach(scripted.Path());

    EXPECT_TRUE(Show(ops.SetupReader()));
    EXPECT_EQ(LastMessage(), "Setup completed successfully");
    EXPECT_EQ(scripted.Commands().size(), 28u);
}

TEST_F(ReaderOperationsTest, EveryOperationWithoutPortReportsInterfaceErrorOnly) {
    const std::vector<std::pair<const char*, std::function<bool()>>> operations{
        {"setup", [&] { return Show(ops.SetupReader()); }},
        {"program", [&] { return Show(ops.ProgramDataOnTag()); }},
        {"calibration", [&] { return Show(ops.CheckCalibrationValue()); }},
        {"read db", [&] { return Show(ops.ReadDatabase()); }},
        {"delete db", [&] { return Show(ops.DeleteDatabase()); }},
    };
    for (const auto& [name, run] : operations) {
        host.messages.clear();
        EXPECT_FALSE(run()) << name;
        // The fixed text, then the link's own reason.
        EXPECT_EQ(ErrorTexts(), std::vector<std::string>{"Interface error!\nno port open"}) << name;
        ASSERT_TRUE(last) << name;
        EXPECT_EQ(last->code, ENODEV) << name;
        EXPECT_EQ(host.messages.size(), 1u) << name;
    }
}

struct TagCase {
    const char* name;
    void (*select)(PanelState&);
    std::vector<std::string> commands;
    int firstWord;
    const char* message;
};

class TagProgrammingTest : public ReaderOperationsTest, public testing::WithParamInterface<TagCase> {};

TEST_P(TagProgrammingTest, WritesBlocksAndRestoresTransponderTypes) {
    sim::VirtualReaderOptions options;
    options.answers["TRT"] = "0409";
    START_READER(options);
    panel.type4305.checked = false;
    GetParam().select(panel);

    const bool succeeded = Show(ops.ProgramDataOnTag());

    EXPECT_EQ(Sent(), GetParam().commands);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text, GetParam().message);
    EXPECT_EQ(host.messages[0].icon, MsgIcon::Exclamation);
    EXPECT_EQ(succeeded, std::string(GetParam().message).starts_with("data "));
    EXPECT_EQ(console.TransmitByteProtocol(), "54525420303430390D"); // the restore: TRT 0409 CR
    EXPECT_EQ(reader->Config().at("TRT"), "0409");
    if (GetParam().firstWord > 0) {
        const auto words = reader->TagWords();
        EXPECT_EQ(words.at(GetParam().firstWord), "5441472D");
        EXPECT_EQ(words.at(GetParam().firstWord + 4), "5C820000");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, TagProgrammingTest,
    testing::Values(TagCase{"Em4305",
                            [](PanelState& p) { p.type4305.checked = true; },
                            {"TRT", "ALGO 14", "WD 9 5441472D", "WD 10 30303031", "WD 11 20202020",
                             "WD 12 20202020", "WD 13 5C820000", "TRT 0409"},
                            9,
                            "data \"TAG-0001\"\r\nsuccessfully programmed on an EM 4305 ISO transponder"},
                    TagCase{
                        "Em4115",
                        [](PanelState& p) { p.type4115.checked = true; },
                        {"TRT", "ALGO 34", "WD 10 5441472D", "WD 11 30303031", "WD 12 20202020",
                         "WD 13 20202020", "WD 14 5C820000", "TRT 0409"},
                        10,
                        "data \"TAG-0001\"\r\nsuccessfully programmed on an EM 4115 ISO Temp transponder"},
                    TagCase{"HitagS",
                            [](PanelState& p) { p.typeHitagS.checked = true; },
                            {"TRT", "ALGO 6", "WD 8 5441472D", "WD 9 30303031", "WD 10 20202020",
                             "WD 11 20202020", "WD 12 5C820000", "TRT 0409"},
                            8,
                            "data \"TAG-0001\"\r\nsuccessfully programmed on an HITAG S ISO transponder"},
                    TagCase{"NoneSelected",
                            [](PanelState&) {},
                            {"TRT", "ALGO 14", "TRT 0409"},
                            0,
                            "unknown or no transponder"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(ReaderOperationsTest, NackReplyFailsTheWriteAndStillRestores) {
    sim::VirtualReaderOptions options;
    options.answers["WD 11 30303031"] = "NACK";
    START_READER(options);
    panel.type4305.checked = false;
    panel.type4115.checked = true;

    EXPECT_FALSE(Show(ops.ProgramDataOnTag()));

    EXPECT_EQ(Sent(),
              (std::vector<std::string>{"TRT", "ALGO 34", "WD 10 5441472D", "WD 11 30303031", "TRT 0001"}));
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text,
              "programming data \"TAG-0001\"\r\non an EM 4115 ISO Temp transponder failed\n"
              "the reader replied \"NACK\"");
    ASSERT_TRUE(last);
    EXPECT_EQ(last->subject, "WD 11 30303031");
}

TEST_F(ReaderOperationsTest, NoTagAtTheReaderFailsAfterTheFirstWrite) {
    sim::VirtualReaderOptions options;
    options.tagPresent = false;
    START_READER(options);

    EXPECT_FALSE(Show(ops.ProgramDataOnTag()));
    EXPECT_EQ(Sent(), (std::vector<std::string>{"TRT", "ALGO 14", "WD 9 5441472D", "TRT 0001"}));
    EXPECT_EQ(LastMessage(), "programming data \"TAG-0001\"\r\non an EM 4305 ISO transponder failed\n"
                             "the reader replied \"NO TAG\"");
}

struct SilentWriteCase {
    const char* name;
    bool em4305;
    std::vector<std::string> commands;
    const char* message; // empty: the time-out message
};

class SilentWriteTest : public ReaderOperationsTest, public testing::WithParamInterface<SilentWriteCase> {};

// The third reply is the one to the first write. An EM 4305 that stays silent there means no reader
// and ends the run unrestored; any other silent write is a block the transponder did not take.
TEST_P(SilentWriteTest, SilentFirstWrite) {
    sim::VirtualReaderOptions options;
    options.dropReplyNth = 3;
    START_READER(options);
    panel.type4305.checked = GetParam().em4305;
    panel.type4115.checked = !GetParam().em4305;

    EXPECT_FALSE(Show(quickOps.ProgramDataOnTag()));
    EXPECT_EQ(Sent(), GetParam().commands);
    ASSERT_EQ(host.messages.size(), 1u);
    const std::string message = GetParam().message;
    EXPECT_EQ(host.messages[0].text, message.empty() ? "Failed to send at " + reader->PtsPath() +
                                                           "\nno reply to WD 9 5441472D within " +
                                                           std::to_string(kSilentReaderWaitMs) + " ms"
                                                     : message);
}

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

TEST_F(ReaderOperationsTest, TypesReplyThatIsNoMaskChangesNothingOnTheReader) {
    sim::VirtualReaderOptions options;
    options.answers["TRT"] = "999000000012345";
    START_READER(options);

    EXPECT_FALSE(Show(ops.ProgramDataOnTag()));
    EXPECT_EQ(Sent(), std::vector<std::string>{"TRT"});
    EXPECT_EQ(ErrorTexts(), std::vector<std::string>{
                                "Failed to perform command TRT\r\nthe reader replied \"999000000012345\""});
}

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

class CalibrationReplyTest : public ReaderOperationsTest, public testing::WithParamInterface<const char*> {};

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

INSTANTIATE_TEST_SUITE_P(Replies, CalibrationReplyTest, testing::Values("# read error", "1234"),
                         [](const auto& row) {
                             return std::string(row.param[0] == '#' ? "ErrorMark" : "TooShort");
                         });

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
    EXPECT_TRUE(Show(ops.SaveDatabase()));

    EXPECT_EQ(console.ReceiveText(), listing);
    ASSERT_EQ(host.fileRequests.size(), 1u);
    EXPECT_TRUE(host.fileRequests[0].save);
    EXPECT_EQ(LastMessage(), "Database successfully saved!");
    EXPECT_EQ(test::ReadFile(dir.File("db.xml")), BuildDatabaseSpreadsheet(listing));
    EXPECT_EQ(ops.SavePath(), dir.File("db.xml"));
}

TEST_F(ReaderOperationsTest, DeleteDatabaseClearsTheReader) {
    START_READER();
    EXPECT_TRUE(Show(ops.DeleteDatabase()));
    EXPECT_TRUE(reader->Database().empty());
    EXPECT_EQ(console.TransmitByteProtocol(), "444C0D");
}

TEST_F(ReaderOperationsTest, SaveDatabaseCancelledWritesNothingAndUnwritableFails) {
    EXPECT_TRUE(Show(ops.SaveDatabase())); // the dialog was cancelled: nothing to do, nothing to say
    EXPECT_TRUE(host.messages.empty());

    host.fileAnswers.push_back("/nonexistent-dir/db.xml");
    EXPECT_FALSE(Show(ops.SaveDatabase()));
    // The box names the file and the system's reason.
    EXPECT_EQ(ErrorTexts(),
              std::vector<std::string>{"Saving failed!\n/nonexistent-dir/db.xml: No such file or directory"});
}

// A stop request (a signal to the command line) that comes after some commands went out: nothing is
// sent after it, except the command that gives the reader its transponder types back.
struct StopCase {
    const char* name;
    bool programTag;               // else setup
    size_t stopAfter;              // commands sent before the stop is requested
    std::vector<std::string> sent; // what the reader heard
};

class StopRequestTest : public ReaderOperationsTest, public testing::WithParamInterface<StopCase> {};

TEST_P(StopRequestTest, NothingIsSentAfterTheStopButTheRestore) {
    const StopCase& c = GetParam();
    sim::VirtualReaderOptions options;
    options.answers["TRT"] = "0409";
    START_READER(options);
    size_t sent = 0;
    ops.SetSendCallback([&sent](const std::string&) { ++sent; });
    ops.SetStopRequest([&sent, &c] { return sent >= c.stopAfter; });

    const OperationResult outcome = c.programTag ? ops.ProgramDataOnTag() : ops.SetupReader();

    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().code, ECANCELED);
    EXPECT_EQ(outcome.error().message.rfind(kMsgStoppedBefore, 0), 0u) << outcome.error().message;
    const std::vector<std::string> heard = Sent();
    if (c.sent.empty()) {
        // Setup: the first commands of its table, and never VSAVE.
        EXPECT_EQ(heard.size(), c.stopAfter);
        EXPECT_EQ(std::count(heard.begin(), heard.end(), "VSAVE"), 0);
    } else {
        EXPECT_EQ(heard, c.sent);
    }
}

INSTANTIATE_TEST_SUITE_P(Stops, StopRequestTest,
                         testing::Values(StopCase{"SetupAfterThreeCommands", false, 3, {}},
                                         StopCase{"TagBetweenWritesStillRestoresTheTypes",
                                                  true,
                                                  3,
                                                  {"TRT", "ALGO 14", "WD 9 5441472D", "TRT 0409"}},
                                         StopCase{
                                             "TagBeforeTheTypesChangeSendsNothingMore", true, 1, {"TRT"}}),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace ostrel
