// The reader's setup end to end: a real pseudo-terminal, the real receive thread, and the virtual
// reader (or, for line ends it never sends, a scripted reader) on the far end; each operation without
// a port.
#include "reader/reader_operations_fixture.h"
#include "virtual_reader.h"

#include <algorithm>
#include <cerrno>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace ostrel {
namespace {

// With SEMI on, the default panel sends 28 commands. The saved configuration is then checked one
// key at a time, so a key that is missing or wrong fails with its own name instead of one
// whole-map mismatch.
TEST_F(ReaderOperationsTest, SetupCompletesAndReaderSavesThePanel) {
    START_READER();

    EXPECT_TRUE(Show(ops.SetupReader()));

    EXPECT_EQ(LastMessage(), "Setup completed successfully");
    EXPECT_EQ(ErrorTexts(), std::vector<std::string>{});
    EXPECT_EQ(Sent().size(), 28u);                             // SEMI on: no TRT, TTYPE, CDB, TUNIT
    EXPECT_EQ(console.TransmitByteProtocol(), "56534156450D"); // VSAVE CR
    // SavedConfig is what the virtual reader kept after VSAVE, not what it holds right now. The
    // expected values are the stored forms, so TON goes in as "03" and is kept as "3".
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
    // Only the keys listed here are checked, so any extra keys in the saved configuration pass.
    // ASSERT_NE ends the test before a missing key's iterator is dereferenced.
    for (const auto& [key, value] : expected) {
        const auto it = saved.find(key);
        ASSERT_NE(it, saved.end()) << key;
        EXPECT_EQ(it->second, value) << key;
    }
}

// Turning SEMI off puts the four transponder steps straight after ARD and drops the carrier-id
// steps. With isoBde checked, the mask sent and saved is 0409.
TEST_F(ReaderOperationsTest, SetupWithSemiOffSendsTheTransponderSettings) {
    panel.semi.checked = false;
    panel.isoBde.checked = true;
    START_READER();

    EXPECT_TRUE(Show(ops.SetupReader()));
    const auto sent = Sent();
    EXPECT_EQ(std::vector<std::string>(sent.begin(), sent.begin() + 5),
              (std::vector<std::string>{"ARD 1", "TRT 0409", "TTYPE 1", "CDB 0", "TUNIT 0"}));
    // The "CID" prefix covers CIDO, CIDL and CIDF together.
    EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](const auto& c) { return c.starts_with("CID"); }), 0);
    EXPECT_EQ(reader->SavedConfig().at("TRT"), "0409");
}

// The reader answers "51" to "TOR 50", which is not the echo. Setup must stop at that step, report
// the command and the reply, and send nothing after it; since VSAVE never goes out, the refused
// value is not what the reader saved.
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

// Every earlier step is confirmed here, and only the final save gets an error mark. The failure
// text quotes the reply exactly as it arrived.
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
    // Used as the test-name suffix by the generator in INSTANTIATE_TEST_SUITE_P.
    const char* name;
    const char* vsaveAnswer; // nullptr: the reader's own answer
    bool succeeds;
};
// Combines the running-reader fixture with one PausedSetupRow per instantiation.
class PausedSetupTest : public ReaderOperationsTest, public testing::WithParamInterface<PausedSetupRow> {};

TEST_P(PausedSetupTest, PausedDisplayChangesNothingTheSetupDecides) {
    sim::VirtualReaderOptions options;
    if (GetParam().vsaveAnswer) {
        options.answers["VSAVE"] = GetParam().vsaveAnswer;
    }
    START_READER(options);
    // The display is paused only after the reader has started, so the pause covers the whole setup
    // run.
    console.SetDisplayPaused(true);

    EXPECT_EQ(Show(ops.SetupReader()), GetParam().succeeds);
    EXPECT_EQ(ErrorTexts(),
              GetParam().succeeds
                  ? std::vector<std::string>{}
                  : std::vector<std::string>{
                        "Failed to perform command VSAVE\r\nthe reader replied \"# save error\""});
}

// Two rows: one where VSAVE returns an error mark that only the reply carries, and one with the
// reader's own answer. Both must end the same way they would on a running display.
INSTANTIATE_TEST_SUITE_P(Setup, PausedSetupTest,
                         testing::Values(PausedSetupRow{"ErrorMarkFromVsave", "# save error", false},
                                         PausedSetupRow{"ReaderSaves", nullptr, true}),
                         [](const auto& row) { return std::string(row.param.name); });

// dropReplyNth = 1 drops the reader's first reply, so ARD 1, the first step, is never answered.
// quickOps waits kSilentReaderWaitMs, and the error names the pseudo-terminal path, the command
// and that wait, with code ETIMEDOUT.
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
    // The scripted reader ends every reply with CR alone, which the virtual reader never does. It
    // echoes each setting's value and answers VSAVE with OK.
    ScriptedReader scripted([](const std::string& command) -> std::string {
        if (command == "VSAVE") {
            return "OK\r";
        }
        // Takes the text after the first space, so "ARD 1\r" yields "1\r"; the CR added below then
        // gives "1\r\r".
        std::string value = command.substr(command.find(' ') + 1);
        // A TON value with a leading zero is echoed without it ("TON 03" gives "3"), which matches
        // the echo offset that step checks.
        if (command.starts_with("TON 0")) {
            value.erase(0, 1);
        }
        if (command.starts_with("TIME") || command.starts_with("DATE")) {
            value.clear(); // an empty line confirms them as well
        }
        return value + "\r";
    });
    // Without a pseudo-terminal there is nothing to attach, so the test is skipped rather than
    // failed.
    if (!scripted.Ok()) {
        GTEST_SKIP() << "no pseudo-terminal available";
    }
    Attach(scripted.Path());

    EXPECT_TRUE(Show(ops.SetupReader()));
    EXPECT_EQ(LastMessage(), "Setup completed successfully");
    // 28 commands, the same count as the default run against the virtual reader, so no step was
    // skipped or cut short by the CR-only line ends.
    EXPECT_EQ(scripted.Commands().size(), 28u);
}

// START_READER is never called, so every operation runs with no port attached.
TEST_F(ReaderOperationsTest, EveryOperationWithoutPortReportsInterfaceErrorOnly) {
    const std::vector<std::pair<const char*, std::function<bool()>>> operations{
        {"setup", [&] { return Show(ops.SetupReader()); }},
        {"program", [&] { return Show(ops.ProgramDataOnTag()); }},
        {"calibration", [&] { return Show(ops.CheckCalibrationValue()); }},
        {"read db", [&] { return Show(ops.ReadDatabase()); }},
        {"delete db", [&] { return Show(ops.DeleteDatabase()); }},
    };
    for (const auto& [name, run] : operations) {
        // Clearing the messages before each operation makes the single-message check count only
        // that operation's box.
        host.messages.clear();
        EXPECT_FALSE(run()) << name;
        // The fixed text, then the link's own reason.
        EXPECT_EQ(ErrorTexts(), std::vector<std::string>{"Interface error!\nnot connected"}) << name;
        ASSERT_TRUE(last) << name;
        // ENOTCONN is the link's own reason, the source of the "not connected" line in the text.
        EXPECT_EQ(last->code, ENOTCONN) << name;
        EXPECT_EQ(host.messages.size(), 1u) << name;
    }
}

// A stop request (a signal to the command line) that comes after some commands went out: nothing is
// sent after it, except the command that gives the reader its transponder types back.
struct StopCase {
    // Shown in the test name.
    const char* name;
    bool programTag;               // else setup
    // The stop predicate turns true once this many commands have been sent.
    size_t stopAfter;              // commands sent before the stop is requested
    // Left empty for setup; setup rows check only the count and that VSAVE is absent.
    std::vector<std::string> sent; // what the reader heard
};

// Runs each StopCase on the running-reader fixture.
class StopRequestTest : public ReaderOperationsTest, public testing::WithParamInterface<StopCase> {};

TEST_P(StopRequestTest, NothingIsSentAfterTheStopButTheRestore) {
    const StopCase& c = GetParam();
    sim::VirtualReaderOptions options;
    // The reader reports 0409 as its transponder types, so the tag-programming restore is "TRT
    // 0409".
    options.answers["TRT"] = "0409";
    START_READER(options);
    // The send callback counts each command as it goes out. The stop predicate reads that count,
    // so the stop is seen before the next command is sent.
    size_t sent = 0;
    ops.SetSendCallback([&sent](const std::string&) { ++sent; });
    ops.SetStopRequest([&sent, &c] { return sent >= c.stopAfter; });

    const OperationResult outcome = c.programTag ? ops.ProgramDataOnTag() : ops.SetupReader();

    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error().code, ECANCELED);
    // rfind with position 0 is a prefix check: the message must begin with kMsgStoppedBefore.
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

// With stopAfter 3, tag programming has read the types, set ALGO and written one block when the
// stop comes, and it still restores TRT 0409. With stopAfter 1, only the types were read, so
// nothing was changed and nothing more is sent.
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
