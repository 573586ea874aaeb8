// `ostrel flash --json` and `ostrel hex-info --json`: one JSON object on stdout that a strict reader
// parses back, with the fields docs/cli.md lists: outcome, reason, durations, image CRC, reader
// identification.
#include "cli/update_report.h"
#include "support/hex_text.h"
#include "support/json_reader.h"
#include "support/pty_peer.h"
#include "support/run_command.h"
#include "update/hex_image.h"
#include "virtual_reader.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>

namespace ostrel::cli {
namespace {

using test::JsonReader;
using test::JsonValue;
using Type = JsonValue::Type;

// Formats a value as "0x" followed by eight upper-case hex digits, zero-padded, so 0x21 becomes
// "0x00000021". This is the form the JSON uses for addresses and CRCs. The buffer of 16 holds
// those ten characters and the terminator.
std::string Hex32(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// The one JSON object a run printed on stdout (stderr goes elsewhere).
struct JsonRun {
    // Stays -1 only if Run never fills it in. Otherwise it is the exit status of the shell that
    // ran the command.
    int status = -1;
    std::string out;
    // Empty unless the whole of stdout parses as exactly one JSON value. Tests assert on it and
    // print out, so a stray line on stdout shows up in the failure.
    std::optional<JsonValue> json;
};

// Each test gets a fresh scratch folder, used as XDG_CONFIG_HOME so no profile is shared between
// runs. A test that talks to a reader must call StartReader before Port.
class JsonCliTest : public testing::Test {
  protected:
    void SetUp() override {
        if (!std::filesystem::exists(std::string(OSTREL_BIN_DIR) + "/ostrel")) {
            GTEST_SKIP() << "ostrel is not built";
        }
    }
    // The reader's port is not registered under a name, so it is reachable only through the pts
    // path that Port passes. The bool is Start's result, which the tests assert.
    bool StartReader(sim::Cpu cpu) {
        sim::VirtualReaderOptions options;
        options.registerPort = false;
        options.eraseTimeScale = 0;
        options.cpu = cpu;
        reader_ = std::make_unique<sim::VirtualReader>(options);
        return reader_->Start();
    }
    // Each call is its own process in a subshell, so the tests in one fixture share only the
    // scratch folder. stderr.txt is overwritten on every run.
    JsonRun Run(const std::string& args) {
        JsonRun run;
        // stderr (the progress and the messages) to a file of its own: stdout must hold the object alone.
        const auto r = test::RunCommand("(XDG_CONFIG_HOME=" + dir_.Path() + " " + OSTREL_BIN_DIR +
                                        "/ostrel " + args + " 2>" + dir_.File("stderr.txt") + ")");
        run.status = r.status;
        run.out = r.out;
        run.json = JsonReader::Parse(r.out);
        return run;
    }
    // The trailing space lets the flash arguments be appended directly.
    std::string Port() const { return "--port " + reader_->PtsPath() + " "; }
    // Writes the content into the scratch folder and returns the full path, ready to go on a
    // command line.
    std::string File(const std::string& name, const std::string& content) {
        const std::string path = dir_.File(name);
        test::WriteFile(path, content);
        return path;
    }

    test::TempDir dir_;
    std::unique_ptr<sim::VirtualReader> reader_;
};

// Every member the flash object always carries, with its type (null allowed where marked).
void ExpectFlashShape(const JsonValue& j) {
    // An ASSERT here leaves only this helper, so the caller's own checks still run after a shape
    // failure. The key lists are compared by order, so an added, missing or reordered member
    // fails, and so do the nested objects' lists.
    ASSERT_EQ(j.type, Type::Object);
    const std::vector<std::string> keys{"command",      "outcome",     "exit_code",     "reason", "status",
                                        "percent",      "reader_left", "recovery",      "file",   "port",
                                        "target",       "bootloader",  "download_baud", "image",  "reader",
                                        "durations_ms", "retries",     "error"};
    EXPECT_EQ(j.order, keys);
    EXPECT_EQ(j["command"].text, "flash");
    EXPECT_EQ(j["outcome"].type, Type::String);
    EXPECT_EQ(j["exit_code"].type, Type::Number);
    EXPECT_EQ(j["bootloader"].type, Type::Bool);
    EXPECT_EQ(j["image"].order, (std::vector<std::string>{"result", "line", "crc", "blocks"}));
    EXPECT_EQ(j["reader"].order, (std::vector<std::string>{"version", "processor", "bootloader_id",
                                                           "binary_writes", "version_after"}));
    EXPECT_EQ(j["durations_ms"].order,
              (std::vector<std::string>{"total", "handover", "download", "round_trip"}));
    EXPECT_EQ(j["durations_ms"]["total"].type, Type::Number);
}

// The same text and target are parsed in the test, so the CRC and block count it expects are the
// ones the CLI must have computed.
TEST_F(JsonCliTest, FlashCompleteReportsOutcomeCrcDurationsAndTheReader) {
    ASSERT_TRUE(StartReader(sim::Cpu::Stm32L452));
    const std::string text = test::HexImageText(30, 3, 5);
    const HexImage image = ParseHexImage(text, false, TargetProcessor::Stm32L452);
    const auto run = Run(Port() + "flash --json --target STM32L452 " + File("a.hex", text));
    EXPECT_EQ(run.status, 0);
    ASSERT_TRUE(run.json) << run.out;
    const JsonValue& j = *run.json;
    ExpectFlashShape(j);
    EXPECT_EQ(j["outcome"].text, "complete");
    EXPECT_EQ(j["exit_code"].number, 0);
    EXPECT_TRUE(j["reason"].IsNull());
    EXPECT_EQ(j["status"].text, "Programming complete");
    EXPECT_EQ(j["percent"].number, 100);
    EXPECT_EQ(j["reader_left"].text, "new-firmware");
    EXPECT_TRUE(j["recovery"].IsNull());
    EXPECT_EQ(j["port"].type, Type::String);
    EXPECT_EQ(j["target"].text, "STM32L452");
    EXPECT_EQ(j["download_baud"].number, 115200);
    EXPECT_EQ(j["image"]["result"].text, "complete");
    EXPECT_TRUE(j["image"]["line"].IsNull());
    EXPECT_EQ(j["image"]["crc"].text, Hex32(image.crc));
    EXPECT_EQ(j["image"]["blocks"].number, static_cast<double>(image.blocks.size()));
    EXPECT_EQ(j["reader"]["version"].text.rfind("OSTREL LF READER FW 3.12 STM32L452 IMAGE ", 0), 0u);
    EXPECT_EQ(j["reader"]["processor"].text, "STM32L452");
    EXPECT_EQ(j["reader"]["bootloader_id"].text.find("STM32L452") != std::string::npos, true);
    EXPECT_FALSE(j["reader"]["binary_writes"].boolean);
    const JsonValue& d = j["durations_ms"];
    ASSERT_EQ(d["handover"].type, Type::Number);
    ASSERT_EQ(d["download"].type, Type::Number);
    // Allows the two parts to add up to one millisecond more than the total.
    EXPECT_GE(d["total"].number, d["handover"].number + d["download"].number - 1);
    EXPECT_GT(d["handover"].number, 1000); // the reader's restart alone takes a second
}

// The reader is an STM32F401 while the target asked for is STM32L452. The refusal therefore comes
// from the VER reply, and there is no download or bootloader identity to report.
TEST_F(JsonCliTest, FlashRefusalsCarryTheirReason) {
    ASSERT_TRUE(StartReader(sim::Cpu::Stm32F401));
    const auto wrong =
        Run(Port() + "flash --json --target STM32L452 " + File("a.hex", test::HexImageText(4, 1, 1)));
    EXPECT_EQ(wrong.status, 1);
    ASSERT_TRUE(wrong.json) << wrong.out;
    ExpectFlashShape(*wrong.json);
    const JsonValue& w = *wrong.json;
    EXPECT_EQ(w["outcome"].text, "wrong-target-from-version");
    EXPECT_EQ(w["exit_code"].number, 1);
    EXPECT_EQ(
        w["reason"].text.rfind("Wrong target selected ! The reader's answer to VER names another processor "
                               "than STM32L452: OSTREL LF READER FW 3.12 STM32F401",
                               0),
        0u)
        << w["reason"].text;
    EXPECT_EQ(w["reader_left"].text, "as-it-was");
    EXPECT_EQ(w["error"]["step"].text, "hand-over");
    EXPECT_EQ(w["error"]["system"].text, "VER replied \"OSTREL LF READER FW 3.12 STM32F401 IMAGE 2CF04944\"");
    EXPECT_EQ(w["reader"]["processor"].text, "STM32F401");
    EXPECT_TRUE(w["reader"]["bootloader_id"].IsNull());
    EXPECT_TRUE(w["durations_ms"]["download"].IsNull());

    // Puts a 'Z' where the third line's byte count should go ("Z" after ":10"). This makes the
    // file unreadable before any port is touched.
    std::string text = test::HexImageText(4, 1, 1);
    text.replace(text.find(":100010"), 3, ":10Z");
    const auto rejected = Run(Port() + "flash --json " + File("b.hex", text));
    EXPECT_EQ(rejected.status, 1);
    ASSERT_TRUE(rejected.json) << rejected.out;
    ExpectFlashShape(*rejected.json);
    const JsonValue& r = *rejected.json;
    EXPECT_EQ(r["outcome"].text, "image-rejected");
    EXPECT_EQ(r["reason"].text, "The firmware file cannot be used: format error at line 3");
    EXPECT_EQ(r["image"]["result"].text, "format-error");
    EXPECT_EQ(r["error"]["step"].text, "check image");
    EXPECT_EQ(r["error"]["system"].text, "format error at line 3");
    EXPECT_EQ(r["image"]["line"].number, 3);
    EXPECT_TRUE(r["image"]["crc"].IsNull());
    EXPECT_TRUE(r["reader"]["version"].IsNull());
    // The image is checked first, so a format error leaves both the port and the reader's version
    // unknown.
    EXPECT_TRUE(r["port"].IsNull()); // refused before a port was opened

    // The missing file's name holds a space and double quotes. The file member must give them back
    // unchanged through JSON escaping.
    const auto missing = Run(Port() + "flash --json '" + dir_.File("none \"x\".hex") + "'");
    EXPECT_EQ(missing.status, 1);
    ASSERT_TRUE(missing.json) << missing.out;
    EXPECT_EQ((*missing.json)["outcome"].text, "cannot-open-file");
    EXPECT_EQ((*missing.json)["file"].text, dir_.File("none \"x\".hex"));
    EXPECT_EQ((*missing.json)["image"]["result"].text, "cannot-open-file");
    // Counts what reached the reader over all three runs. The rejected image and the missing file
    // stop before the reader is contacted, so only the first run's two lines arrive.
    EXPECT_EQ(reader_->Arrivals().size(), 2u) << "only the first run's probe and VER";
}

// A write the bootloader refuses once is sent again: the update completes and says what it repeated, on
// stderr for people and in --json for scripts.
TEST_F(JsonCliTest, RetriedBlocksAreReported) {
    // The reader is set up through nackWriteNth so that exactly one block write is refused once.
    // The update is still expected to complete, with one block retry and no erase retry.
    sim::VirtualReaderOptions options;
    options.registerPort = false;
    options.eraseTimeScale = 0;
    options.nackWriteNth = 3;
    reader_ = std::make_unique<sim::VirtualReader>(options);
    ASSERT_TRUE(reader_->Start());
    // The default target is used here, with no --target.
    const auto run = Run(Port() + "flash --json " + File("a.hex", test::HexImageText(20, 3, 1)));
    EXPECT_EQ(run.status, 0) << run.out;
    ASSERT_TRUE(run.json) << run.out;
    EXPECT_EQ((*run.json)["outcome"].text, "complete");
    EXPECT_EQ((*run.json)["retries"]["blocks"].number, 1);
    EXPECT_EQ((*run.json)["retries"]["erase"].number, 0);
    const std::string err = test::ReadFile(dir_.File("stderr.txt"));
    EXPECT_NE(err.find("1 block retried."), std::string::npos) << err;
}

// hex-info only reads the file, so no reader is started.
TEST_F(JsonCliTest, HexInfoObjects) {
    const std::string text = test::HexImageText(3, 9, 2);
    const HexImage image = ParseHexImage(text, false, TargetProcessor::Stm32F401);
    const auto ok = Run("hex-info --json " + File("a.hex", text));
    EXPECT_EQ(ok.status, 0);
    ASSERT_TRUE(ok.json) << ok.out;
    const JsonValue& j = *ok.json;
    EXPECT_EQ(j.order, (std::vector<std::string>{"command", "file", "target", "bootloader", "usable",
                                                 "result", "reason", "line", "blocks", "first", "last", "crc",
                                                 "trailer", "error"}));
    EXPECT_EQ(j["command"].text, "hex-info");
    EXPECT_TRUE(j["usable"].boolean);
    EXPECT_EQ(j["result"].text, "complete");
    EXPECT_TRUE(j["reason"].IsNull());
    // Both block counts here are the CLI's and the parser's, so they must agree with each other.
    EXPECT_EQ(j["blocks"].number, 4); // two data blocks, the held-back block and the trailer
    EXPECT_EQ(j["first"].text, "0x08010000");
    EXPECT_EQ(j["last"].text, "0x0807FFFF");
    EXPECT_EQ(j["crc"].text, Hex32(image.crc));
    EXPECT_EQ(j["trailer"]["address"].text, "0x0807FFFC");
    EXPECT_EQ(j["trailer"]["length"].number, 4);
    // The trailer carries the image CRC as hex digits without the "0x".
    EXPECT_EQ(j["trailer"]["data"].text, Hex32(image.crc).substr(2));

    std::string overlap = test::HexImageText(3, 9, 2, test::HexRecord(0, 0x0008, std::vector<uint8_t>(4, 1)));
    std::replace(overlap.begin(), overlap.end(), '\n', '\r');
    const auto refused = Run("hex-info --json " + File("b.hex", overlap));
    EXPECT_EQ(refused.status, 1);
    ASSERT_TRUE(refused.json) << refused.out;
    EXPECT_FALSE((*refused.json)["usable"].boolean);
    EXPECT_EQ((*refused.json)["result"].text, "overlap");
    EXPECT_EQ((*refused.json)["line"].number, 5);
    EXPECT_EQ((*refused.json)["reason"].text, "overlapping blocks (flash written twice) at line 5");
    EXPECT_TRUE((*refused.json)["crc"].IsNull());

    // For a file that cannot be opened, the reason is the system's error text rather than a
    // message of the CLI's own.
    const auto missing = Run("hex-info --json " + dir_.File("none.hex"));
    EXPECT_EQ(missing.status, 1);
    ASSERT_TRUE(missing.json) << missing.out;
    EXPECT_EQ((*missing.json)["result"].text, "cannot-open-file");
    EXPECT_EQ((*missing.json)["reason"].text, "No such file or directory");
}

// Builds the JSON from a report by hand, with no run. Every member the report leaves unset must
// come out as null, and the shape must stay complete.
TEST(FlashJson, UnknownPartsAreNull) {
    FlashReport report;
    report.file = "fw.hex";
    report.end.outcome = UpdateOutcome::ConnectFailed;
    report.end.reader = ReaderLeft::InBootloader;
    report.end.image.result = HexParseResult::Complete;
    report.end.image.crc = 0x1234ABCD;
    report.end.image.blocks = 7;
    report.end.versionReply = "FW \"2\" F401";
    report.recovery = "ostrel --port ttyUSB0 flash fw.hex";
    report.port = "ttyUSB0";
    report.totalMs = 4321;
    report.handoverMs = std::nullopt;
    const auto json = JsonReader::Parse(FlashJson(report));
    ASSERT_TRUE(json) << FlashJson(report);
    ExpectFlashShape(*json);
    const JsonValue& j = *json;
    EXPECT_EQ(j["outcome"].text, "connect-failed");
    EXPECT_EQ(j["reason"].text, "Failed connect to reader!");
    EXPECT_EQ(j["reader_left"].text, "bootloader");
    EXPECT_EQ(j["recovery"].text, "ostrel --port ttyUSB0 flash fw.hex");
    EXPECT_TRUE(j["status"].IsNull());
    EXPECT_EQ(j["image"]["crc"].text, "0x1234ABCD");
    EXPECT_EQ(j["image"]["blocks"].number, 7);
    EXPECT_EQ(j["reader"]["version"].text, "FW \"2\" F401");
    // The processor is derived from the version reply, where "F401" is read as STM32F401. The
    // double quotes inside that reply must survive escaping.
    EXPECT_EQ(j["reader"]["processor"].text, "STM32F401");
    EXPECT_TRUE(j["durations_ms"]["handover"].IsNull());
    EXPECT_EQ(j["durations_ms"]["total"].number, 4321);
    // Scripts read the object as one line, so no line feed may appear even with escaped quotes in
    // its strings.
    EXPECT_EQ(FlashJson(report).find('\n'), std::string::npos) << "one line";

    // With no status, a failed outcome gets a generic reason. Once a status is set, the status
    // becomes the reason.
    report.end.outcome = UpdateOutcome::Failed;
    EXPECT_EQ((*JsonReader::Parse(FlashJson(report)))["reason"].text, "the update failed");
    report.status = "Erasing failed";
    EXPECT_EQ((*JsonReader::Parse(FlashJson(report)))["reason"].text, "Erasing failed");
}

TEST(JsonReader, RefusesWhatIsNotOneValue) {
    for (const char* bad : {"", "{", "{\"a\":1,}", "{\"a\":1}{}", "[1 2]", "{\"a\" 1}", "\"x", "01",
                            "{\"a\":1,\"a\":2}", "\"\t\"", "nul"}) {
        EXPECT_FALSE(JsonReader::Parse(bad)) << bad;
    }
    EXPECT_TRUE(JsonReader::Parse(" {\"a\":[1,-2.5e3,true,false,null,\"\\u00e9\"]}\n"));
}

} // namespace
} // namespace ostrel::cli
