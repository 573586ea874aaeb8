// What keeps a production script from doing the wrong thing quietly: a file that is no settings file,
// missing or blank data, a temperature that is no number, a reply that never came, an empty value or a
// mistyped subcommand each end with their exit status instead of a success.
#include "support/pty_peer.h"
#include "support/run_command.h"
#include "virtual_reader.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <regex>

namespace ostrel {
namespace {

// One row of the refusal table: the settings text to put in the working directory, the arguments
// after the port, the exit status the run must end with and a piece of text its output must
// contain.
struct RefusalCase {
    const char* name;
    std::string settingsFile; // written as "Ostrel Terminal.ini" unless empty
    std::string args;         // after --port
    int status;
    std::string message; // a part of what ostrel says
};

// Each case gets its own temporary directory and its own virtual reader on a pseudo-terminal, with
// no registered port. The case is skipped if the ostrel binary or the reader is missing.
class ScriptRefusal : public testing::TestWithParam<RefusalCase> {
  protected:
    void SetUp() override {
        if (!std::filesystem::exists(std::string(OSTREL_BIN_DIR) + "/ostrel")) {
            GTEST_SKIP() << "ostrel is not built";
        }
        sim::VirtualReaderOptions options;
        options.registerPort = false;
        reader = std::make_unique<sim::VirtualReader>(options);
        std::string error;
        if (!reader->Start(&error)) {
            GTEST_SKIP() << "no virtual reader: " << error;
        }
    }
    test::TempDir dir;
    std::unique_ptr<sim::VirtualReader> reader;
};

// An empty settingsFile writes no file, so the setup rows can tell a missing file (asks for
// --defaults) from one that holds no [settings] section.
TEST_P(ScriptRefusal, EndsWithItsStatus) {
    const RefusalCase& c = GetParam();
    if (!c.settingsFile.empty()) {
        test::WriteFile(dir.File("Ostrel Terminal.ini"), c.settingsFile);
    }
    // The command runs inside the temporary directory, with the config and runtime directories
    // pointed there too. The settings file is found there, and redirects inside args such as <
    // 'Ostrel Terminal.ini' read it. The args are pasted in unquoted, so the shell sees those
    // redirects.
    const auto r = test::RunCommand("cd '" + dir.Path() + "' && XDG_CONFIG_HOME='" + dir.Path() +
                                    "' XDG_RUNTIME_DIR='" + dir.Path() + "' '" + OSTREL_BIN_DIR +
                                    "/ostrel' --port '" + reader->PtsPath() + "' " + c.args);
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
}

// Intel HEX lines with CRLF endings and no [settings] section. Used as a settings file setup must
// refuse, and as the input of hex-info read from standard input.
const std::string kHex = ":10010000214601360121470136007EFE09D2190140\r\n:00000001FF\r\n";

// Status 1 marks an operation that was refused or failed; 2 marks a command line that was never
// run. Some rows check a value instead: a 20-character data line programs and reports only its
// first 16 characters, "38,2" is read as 38.2 and gives the page shown, and options placed after
// the subcommand still apply.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScriptRefusal,
    testing::Values(
        RefusalCase{"SetupFromAHexFile", kHex, "setup", 1, "has no [settings] section"},
        RefusalCase{"SetupFromAnEmptyFile", "\n", "setup", 1, "has no [settings] section"},
        RefusalCase{"SetupWithoutAFile", "", "setup", 1, "give --defaults"},
        RefusalCase{"SetupDefaultsWhenAsked", "", "setup --defaults --json", 0,
                    "{\"ok\":true,\"recovery\":null,\"error\":null}"},
        RefusalCase{"ProgramTagWithoutData", "", "program-tag", 1, "--blank writes blanks"},
        RefusalCase{"ProgramTagBlankWhenAsked", "", "program-tag --blank", 0, "successfully programmed"},
        RefusalCase{"ProgramTagReportsTheSixteenWritten", "[settings]\r\ndata=0123456789ABCDEFGHIJ\r\n",
                    "program-tag --json", 0,
                    "\"data\":\"0123456789ABCDEF\",\"recovery\":null,\"error\":null}"},
        RefusalCase{"CalibrateCurrentNotANumber", "",
                    "calibrate compute --page 123450C7 --current abc --new 38", 2,
                    "--current takes a temperature"},
        RefusalCase{"CalibrateNewNan", "", "calibrate compute --page 123450C7 --current 38 --new nan", 2,
                    "--new takes a temperature"},
        RefusalCase{"CalibratePageNotHex", "", "calibrate compute --page 12345ZZZ --current 38 --new 38", 2,
                    "--page \"12345ZZZ\": a calibration page is eight hex digits"},
        RefusalCase{"CalibrateCommaIsAPoint", "",
                    "calibrate compute --page 123450C7 --current 38,2 --new 38.0 --json", 0,
                    "\"page\":\"12345087\""},
        RefusalCase{"SendExpectMatches", "", "send VER --quiet-ms 200 --expect 'FW [0-9]+'", 0, "FW"},
        RefusalCase{"SendExpectMisses", "", "send VER --quiet-ms 200 --expect '^NOPE'", 1,
                    "no reply line matched"},
        RefusalCase{"OptionsAfterTheSubcommand", "", "send VER -q --quiet-ms 200 -b 19200", 0, "FW"},
        RefusalCase{"EmptyXml", "", "db read --xml ''", 2, "--xml must not be empty"},
        RefusalCase{"MistypedSubcommand", "", "db raed", 2, "unknown subcommand 'raed'"},
        RefusalCase{"NumberOutOfRange", "", "send VER --quiet-ms 99999999999999999999", 2,
                    "--quiet-ms takes a whole number from 1 to 600000"},
        RefusalCase{"UnknownOptionAloneIsNamed", "", "--bogus", 2, "unknown option '--bogus'"},
        RefusalCase{"UnknownOptionAfterTheSubcommand", "", "send VER --quite-ms 5", 2,
                    "unknown option '--quite-ms'"},
        RefusalCase{"LogDashIsNoFile", "", "--log - send VER", 2, "--log takes a file"},
        RefusalCase{"JsonAndXmlBothOnStdout", "", "db read --json --xml -", 2, "both print on stdout"},
        RefusalCase{"SettingsFromStandardInput", "[settings]\r\ndata=HELLO\r\n",
                    "setup --settings - --json < 'Ostrel Terminal.ini'", 0, "{\"ok\":true,"},
        RefusalCase{"SettingsFromStandardInputWithoutASection", "data=HELLO\r\n",
                    "setup --settings - < 'Ostrel Terminal.ini'", 1, "standard input holds no settings file"},
        RefusalCase{"HexInfoFromStandardInput", kHex, "hex-info - < 'Ostrel Terminal.ini'", 1, "File:    -"}),
    [](const testing::TestParamInfo<RefusalCase>& row) { return std::string(row.param.name); });

// A reader that hears every command and answers none. send must end with 1 rather than a quiet
// success, and its message must name the bootloader.
TEST(ScriptExitCodes, SendWithoutAnAnswerExitsOne) {
    if (!std::filesystem::exists(std::string(OSTREL_BIN_DIR) + "/ostrel")) {
        GTEST_SKIP() << "ostrel is not built";
    }
    sim::VirtualReaderOptions options;
    options.registerPort = false;
    options.dropEveryNth = 1; // a reader that hears but never answers
    sim::VirtualReader reader(options);
    std::string error;
    if (!reader.Start(&error)) {
        GTEST_SKIP() << "no virtual reader: " << error;
    }
    test::TempDir dir;
    // 2>&1 merges stderr into r.out, so both expected messages are looked for in one text.
    const auto r =
        test::RunCommand("XDG_CONFIG_HOME='" + dir.Path() + "' '" + OSTREL_BIN_DIR + "/ostrel' --port '" +
                         reader.PtsPath() + "' send VER --quiet-ms 200 2>&1");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("No answer from the reader"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("bootloader"), std::string::npos) << r.out;
}

// --log must append rather than overwrite: two runs into the same file have to leave two
// timestamped command/reply pairs.
TEST(ScriptExitCodes, LogAppendsBothDirectionsWithTimestamps) {
    if (!std::filesystem::exists(std::string(OSTREL_BIN_DIR) + "/ostrel")) {
        GTEST_SKIP() << "ostrel is not built";
    }
    sim::VirtualReaderOptions options;
    options.registerPort = false;
    sim::VirtualReader reader(options);
    std::string error;
    if (!reader.Start(&error)) {
        GTEST_SKIP() << "no virtual reader: " << error;
    }
    test::TempDir dir;
    const std::string run = "XDG_CONFIG_HOME='" + dir.Path() + "' '" + OSTREL_BIN_DIR +
                            "/ostrel' -q --port '" + reader.PtsPath() + "' send VER --quiet-ms 200 --log '" +
                            dir.File("t.log") + "'";
    // Each run must succeed on its own; only then does the count below prove the two logs were
    // kept.
    ASSERT_EQ(test::RunCommand(run).status, 0);
    ASSERT_EQ(test::RunCommand(run).status, 0);
    const std::string log = test::ReadFile(dir.File("t.log"));
    // Two runs, each a command and its reply: "YYYY-MM-DD HH:MM:SS.mmm >> VER".
    const std::regex sent(
        "(^|\n)\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} >> VER\n\\S+ \\S+ << OSTREL");
    // Counting the non-overlapping matches gives 2 for two appended runs; a log overwritten by the
    // second run gives 1.
    EXPECT_EQ(std::distance(std::sregex_iterator(log.begin(), log.end(), sent), std::sregex_iterator()), 2)
        << log;
}

// The simulator follows the same usage rule as ostrel: an unknown option or a bad --cpu value ends
// with 2.
TEST(ScriptExitCodes, VirtualReaderUsageErrorsExitTwo) {
    const std::string sim = std::string(OSTREL_BIN_DIR) + "/ostrel-reader-sim";
    if (!std::filesystem::exists(sim)) {
        GTEST_SKIP() << "ostrel-reader-sim is not built";
    }
    EXPECT_EQ(test::RunCommand("'" + sim + "' --no-such-option 2>&1").status, 2);
    EXPECT_EQ(test::RunCommand("'" + sim + "' --cpu NOPE 2>&1").status, 2);
}

TEST(ScriptExitCodes, PortsJsonParses) {
    const std::string ostrel = std::string(OSTREL_BIN_DIR) + "/ostrel";
    if (!std::filesystem::exists(ostrel)) {
        GTEST_SKIP() << "ostrel is not built";
    }
    // The pipeline's status is python3's: it is non-zero if the JSON does not parse or any port
    // object lacks one of the ten keys or has another. With no ports, the list passes and "parsed
    // 0" is printed.
    const auto r = test::RunCommand(
        "'" + ostrel +
        "' ports --json | python3 -c 'import json,sys; ports=json.load(sys.stdin); "
        "keys={\"name\",\"device\",\"by_id\",\"vid_pid\",\"manufacturer\",\"product\",\"serial\",\"driver\","
        "\"usb\","
        "\"virtual\"}; assert all(set(p)==keys for p in ports); print(\"parsed\", len(ports))'");
    // 127 is the shell's status for a command it cannot find, so the test is skipped rather than
    // failed where python3 is absent.
    if (r.status == 127) {
        GTEST_SKIP() << "python3 is not available";
    }
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("parsed"), std::string::npos) << r.out;
}

} // namespace
} // namespace ostrel
