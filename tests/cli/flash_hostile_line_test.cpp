// `ostrel flash` against readers and lines that try the hand-over: tag reads streaming every 10 ms, a
// reader that answers only after 900 ms, a port lost while the hand-over waits, a line that echoes what
// it receives, and the reader's "#ERR" as the reply to VER or FLASH. Each row says the outcome, the exit
// status, whether the JSON names an error, where the reader was left and whether "FLASH" reached it; in
// every row no tag read is taken for the answer to VER, before the update or after it.
#include "reader/reply_forms.h"
#include "support/hex_text.h"
#include "support/json_reader.h"
#include "support/run_command.h"
#include "support/temp_dir.h"
#include "virtual_reader.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>

namespace ostrel {
namespace {

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

struct HostileCase {
    const char* name;
    sim::VirtualReaderOptions reader;
    const char* outcome;
    int exitCode;
    const char* readerLeft;
    bool flashReachesReader;
    const char* errorMentions; // a part of the error's message ("" when "error" is null)
};

sim::VirtualReaderOptions Reader(void (*set)(sim::VirtualReaderOptions&)) {
    sim::VirtualReaderOptions options;
    set(options);
    return options;
}

class FlashOnHostileLine : public testing::TestWithParam<HostileCase> {
  protected:
    void SetUp() override {
        if (!std::filesystem::exists(std::string(OSTREL_BIN_DIR) + "/ostrel")) {
            GTEST_SKIP() << "ostrel is not built";
        }
        image_ = dir_.File("good.hex");
        // Two blocks: the download's second write is timed by what the first measured, and a reader that
        // holds every reply back pays its delay once per frame, so more blocks only add time.
        test::WriteFile(image_, test::HexImageText(2, 0xA1, 3));
    }

    test::TempDir dir_;
    std::string image_;
};

TEST_P(FlashOnHostileLine, EndsAsTheLineDeserves) {
    const HostileCase& c = GetParam();
    sim::VirtualReaderOptions options = c.reader;
    options.registerPort = false;
    options.eraseTimeScale = 0;
    sim::VirtualReader reader(options);
    std::string error;
    ASSERT_TRUE(reader.Start(&error)) << error;

    const auto r = test::RunCommand("XDG_CONFIG_HOME=" + dir_.Path() + " " + OSTREL_BIN_DIR +
                                    "/ostrel --port " + reader.PtsPath() + " flash --json " + image_);
    const size_t at = r.out.find("{\"command\":\"flash\"");
    ASSERT_NE(at, std::string::npos) << r.out;
    const auto json = test::JsonReader::Parse(r.out.substr(at, r.out.find('\n', at) - at));
    ASSERT_TRUE(json) << r.out;

    EXPECT_EQ((*json)["outcome"].text, c.outcome) << r.out;
    EXPECT_EQ(r.status, c.exitCode) << r.out;
    EXPECT_EQ((*json)["exit_code"].number, c.exitCode);
    EXPECT_EQ((*json)["reader_left"].text, c.readerLeft) << r.out;
    // Exit 0 exactly when there is no error object.
    EXPECT_EQ((*json)["error"].IsNull(), c.exitCode == 0) << r.out;
    if (*c.errorMentions != '\0') {
        EXPECT_TRUE(Contains((*json)["error"]["message"].text + " " + (*json)["error"]["system"].text,
                             c.errorMentions))
            << r.out;
    }
    for (const char* key : {"version", "version_after"}) {
        const auto& value = (*json)["reader"][key];
        EXPECT_TRUE(value.IsNull() || !IsTagReadForm(value.text)) << key << " is a tag read: " << value.text;
    }
    if (c.exitCode == 0) {
        // The new firmware's own answer, as the reader gives it now.
        EXPECT_EQ((*json)["reader"]["version_after"].text, reader.VersionLine()) << r.out;
    }
    const auto received = reader.ReceivedLines();
    const bool flashed = std::any_of(received.begin(), received.end(),
                                     [](const std::string& line) { return line.rfind("FLASH", 0) == 0; });
    EXPECT_EQ(flashed, c.flashReachesReader) << r.out;
    if (std::string(c.readerLeft) == "as-it-was" && !options.echoAllBytes) {
        EXPECT_EQ(reader.Mode(), sim::ReaderMode::kApplication);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Flash, FlashOnHostileLine,
    testing::Values(HostileCase{"TagReadsEvery10ms", Reader([](auto& o) { o.tagReadsPerSecond = 100; }),
                                "complete", 0, "new-firmware", true, ""},
                    HostileCase{"OtherProcessorWithTagReadsEvery10ms", Reader([](auto& o) {
                                    o.cpu = sim::Cpu::Stm32L452;
                                    o.tagReadsPerSecond = 100;
                                }),
                                "wrong-target-from-version", 1, "as-it-was", false, "another processor"},
                    HostileCase{"RepliesAfter900ms", Reader([](auto& o) { o.replyDelayMs = 900; }),
                                "complete", 0, "new-firmware", true, ""},
                    HostileCase{"PortLostWhileVerWaits", Reader([](auto& o) {
                                    o.replyDelayMs = 900;
                                    o.hangUpOnLine = "VER"; // while VER waits for its late answer
                                    o.unplugForMs = 60000;
                                }),
                                "no-port-access", 1, "as-it-was", false, "lost"},
                    HostileCase{"EchoDevice", Reader([](auto& o) { o.echoAllBytes = true; }),
                                "unexpected-reply", 1, "as-it-was", false, "echoes"},
                    HostileCase{"ErrorReplyToVer", Reader([](auto& o) { o.answers["VER"] = "#ERR"; }),
                                "unexpected-reply", 1, "as-it-was", false, "#ERR"},
                    HostileCase{"ErrorReplyToFlash", Reader([](auto& o) { o.answers["FLASH"] = "#ERR"; }),
                                "unexpected-reply", 1, "as-it-was", true, "#ERR"}),
    [](const auto& row) { return std::string(row.param.name); });

// A firmware file whose name holds line breaks is used, but not remembered: written into the profile,
// the name would have become sections and keys of its own (the next command's port and rate).
TEST(FlashProfileTest, FileNameWithLineBreaksIsNotRememberedInTheProfile) {
    if (!std::filesystem::exists(std::string(OSTREL_BIN_DIR) + "/ostrel")) {
        GTEST_SKIP() << "ostrel is not built";
    }
    test::TempDir dir;
    const std::string name = dir.File("x\n[COM_Settings]\nPort=ttyINJ\nBaud=1200\n.hex");
    test::WriteFile(name, test::HexImageText(6, 0xA1, 3));
    const auto r = test::RunCommand("XDG_CONFIG_HOME=" + dir.Path() + " " + OSTREL_BIN_DIR +
                                    "/ostrel --port " + dir.File("no-such-port") + " flash '" + name + "'");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(Contains(r.out, "could not be remembered")) << r.out;
    EXPECT_TRUE(Contains(r.out, "line feed")) << r.out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.Path())) {
        if (entry.is_regular_file() && entry.path().extension() == ".conf") {
            EXPECT_FALSE(Contains(test::ReadFile(entry.path().string()), "COM_Settings")) << entry.path();
        }
    }
}

} // namespace
} // namespace ostrel
