// Every subcommand's --json, on success and on failure, against the virtual reader on a real
// pseudo-terminal: stdout holds exactly one JSON object that a strict reader parses, its members are the
// ones docs/cli.md lists for that subcommand (in that order), and "error" is null exactly when the exit
// status is 0, else the object with step, message, system and subject.
#include "support/hex_text.h"
#include "support/json_reader.h"
#include "support/run_command.h"
#include "support/temp_dir.h"
#include "virtual_reader.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace ostrel {
namespace {

using test::JsonValue;
using Keys = std::vector<std::string>;

// The schemas of docs/cli.md.
const Keys kFlash{"command",       "outcome",  "exit_code", "reason",       "status",  "percent",
                  "reader_left",   "recovery", "file",      "port",         "target",  "bootloader",
                  "download_baud", "image",    "reader",    "durations_ms", "retries", "error"};
// Each list is compared whole and in order with the member order the parser records, so a member
// added, dropped or moved in one subcommand's output fails every row that uses its list.
const Keys kHexInfo{"command", "file",   "target", "bootloader", "usable", "result",  "reason",
                    "line",    "blocks", "first",  "last",       "crc",    "trailer", "error"};
// Shared by setup and db delete: both rows expect only ok, recovery and error.
const Keys kOperation{"ok", "recovery", "error"};
const Keys kProgramTag{"ok", "data", "recovery", "error"};
const Keys kCalibration{"ok", "page", "fine_trim", "coarse_trim", "recovery", "error"};
const Keys kDbRead{"ok", "records", "count", "recovery", "error"};
// Compared whole with the error object's member order, so system and subject must be there,
// although only step and message are checked for content.
const Keys kError{"step", "message", "system", "subject"};

// One row per outcome of a subcommand; keys points at one of the lists above, which live for the
// whole program, and status is the exact exit status expected.
struct JsonCase {
    const char* name;
    std::string args; // PORT: the virtual reader's port; DIR: a private directory
    int status;
    const Keys* keys;
    std::string errorStep; // the failure's step (empty on success)
};

// Each row gets its own virtual reader and its own private directory with good.hex in it; rows
// that never name PORT still start the reader, so a missing pseudo-terminal skips every row.
class JsonSchema : public testing::TestWithParam<JsonCase> {
  protected:
    void SetUp() override {
        if (!std::filesystem::exists(std::string(OSTREL_BIN_DIR) + "/ostrel")) {
            GTEST_SKIP() << "ostrel is not built";
        }
        sim::VirtualReaderOptions options;
        // With no registered port, the command reaches the reader only through the pts path that
        // Expand puts in place of PORT.
        options.registerPort = false;
        options.eraseTimeScale = 0;
        reader_ = std::make_unique<sim::VirtualReader>(options);
        std::string error;
        if (!reader_->Start(&error)) {
            GTEST_SKIP() << "no virtual reader on a pseudo-terminal: " << error;
        }
        // The Done and Usable rows name this file as DIR/good.hex; none.hex is never written,
        // which the MissingFile rows rely on.
        test::WriteFile(dir_.File("good.hex"), test::HexImageText(8, 3, 1));
    }
    // Replaces every PORT, then every DIR; each search starts again just past the inserted value,
    // so a value containing its own mark is not replaced a second time. With the directory /tmp/x,
    // "hex-info --json DIR/good.hex" becomes "hex-info --json /tmp/x/good.hex".
    std::string Expand(std::string args) const {
        for (const auto& [mark, value] : {std::pair<std::string, std::string>{"PORT", reader_->PtsPath()},
                                          std::pair<std::string, std::string>{"DIR", dir_.Path()}}) {
            for (size_t at = args.find(mark); at != std::string::npos;
                 at = args.find(mark, at + value.size())) {
                args.replace(at, mark.size(), value);
            }
        }
        return args;
    }

    test::TempDir dir_;
    std::unique_ptr<sim::VirtualReader> reader_;
};

TEST_P(JsonSchema, OneObjectWithTheDocumentedMembers) {
    const JsonCase& c = GetParam();
    // The subshell starts in the private directory with XDG_CONFIG_HOME there, so SetupNoSettings
    // finds no settings and nothing the commands save lands outside it; stderr goes to a file so
    // stdout holds only what --json wrote.
    const auto r =
        test::RunCommand("(cd " + dir_.Path() + " && XDG_CONFIG_HOME=" + dir_.Path() + " " + OSTREL_BIN_DIR +
                         "/ostrel -q " + Expand(c.args) + " 2>" + dir_.File("stderr.txt") + ")");
    EXPECT_EQ(r.status, c.status) << r.out << test::ReadFile(dir_.File("stderr.txt"));
    // A failed parse stops the row before any member is looked up.
    const auto json = test::JsonReader::Parse(r.out);
    ASSERT_TRUE(json) << "not one JSON value: " << r.out;
    ASSERT_EQ(json->type, JsonValue::Type::Object) << r.out;
    // The whole member sequence, error included, must match the row's list exactly.
    EXPECT_EQ(json->order, *c.keys) << r.out;
    const JsonValue& error = (*json)["error"];
    // On success only the null is checked here; the other members were covered by the order check.
    if (c.errorStep.empty()) {
        EXPECT_TRUE(error.IsNull()) << r.out;
        return;
    }
    // A failure needs an object with kError's members, the row's exact step and a non-empty
    // message.
    ASSERT_EQ(error.type, JsonValue::Type::Object) << r.out;
    EXPECT_EQ(error.order, kError) << r.out;
    EXPECT_EQ(error["step"].text, c.errorStep) << r.out;
    EXPECT_FALSE(error["message"].text.empty()) << r.out;
}

// A path that cannot exist, so commands that need the reader fail at "open port"; the trailing
// space lets the subcommand follow directly.
const std::string kNoPort = "--port /nonexistent/ttyGONE ";

// Status 2 appears only for calibrate compute with a short --page; every other failing row expects
// 1. Test names come from the name field, so each must be unique.
INSTANTIATE_TEST_SUITE_P(
    Cli, JsonSchema,
    testing::Values(
        JsonCase{"FlashComplete", "--port PORT flash --json DIR/good.hex", 0, &kFlash, ""},
        JsonCase{"FlashMissingFile", "--port PORT flash --json DIR/none.hex", 1, &kFlash, "read image"},
        JsonCase{"HexInfoUsable", "hex-info --json DIR/good.hex", 0, &kHexInfo, ""},
        JsonCase{"HexInfoMissingFile", "hex-info --json DIR/none.hex", 1, &kHexInfo, "read image"},
        JsonCase{"SetupDone", "--port PORT setup --defaults --json", 0, &kOperation, ""},
        JsonCase{"SetupNoPort", kNoPort + "setup --defaults --json", 1, &kOperation, "open port"},
        JsonCase{"SetupNoSettings", "--port PORT setup --json", 1, &kOperation, "load settings"},
        JsonCase{"ProgramTagDone", "--port PORT program-tag TAG-1 --type 4305 --json", 0, &kProgramTag, ""},
        JsonCase{"ProgramTagNoData", "--port PORT program-tag --json", 1, &kProgramTag, "program-tag"},
        JsonCase{"CalibrateReadDone", "--port PORT calibrate read --json", 0, &kCalibration, ""},
        JsonCase{"CalibrateReadNoPort", kNoPort + "calibrate read --json", 1, &kCalibration, "open port"},
        JsonCase{"CalibrateComputeDone", "calibrate compute --page 123450C7 --current 25 --new 24 --json", 0,
                 &kCalibration, ""},
        JsonCase{"CalibrateComputeNoPage", "calibrate compute --page 1234 --current 25 --new 24 --json", 2,
                 &kCalibration, "calibrate"},
        JsonCase{"DbReadDone", "--port PORT db read --quiet-ms 300 --json", 0, &kDbRead, ""},
        JsonCase{"DbReadNoPort", kNoPort + "db read --json", 1, &kDbRead, "open port"},
        // The listing came, the CSV file could not be written: still one object, with both.
        JsonCase{"DbReadCsvNotWritten", "--port PORT db read --quiet-ms 300 --json --csv DIR/no/such/dir.csv",
                 1, &kDbRead, "db read"},
        JsonCase{"DbDeleteDone", "--port PORT db delete --json", 0, &kOperation, ""},
        JsonCase{"DbDeleteNoPort", kNoPort + "db delete --json", 1, &kOperation, "open port"},
        // A traffic log that cannot be written turns a success into exit status 1 with its error.
        JsonCase{"LogNotWritten", "--port PORT --log /dev/full db delete --json", 1, &kOperation,
                 "write log"}),
    [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace ostrel
