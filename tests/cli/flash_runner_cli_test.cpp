// `ostrel flash` on readers and lines that make an update hard: a bootloader that acknowledges Start but
// never starts the application (the reader is said to stay in its bootloader, and the printed recovery
// command brings it back), slow readers and a line that holds every byte back 40 ms each way (the update
// completes), and a bootloader that falls silent after Identify (the update ends well within 30 s, with the
// reader's state).
#include "support/delay_relay.h"
#include "support/hex_text.h"
#include "support/json_reader.h"
#include "support/run_command.h"
#include "support/temp_dir.h"
#include "virtual_reader.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>

namespace ostrel {
namespace {

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class FlashRunnerCliTest : public testing::Test {
  protected:
    void SetUp() override {
        if (!std::filesystem::exists(std::string(OSTREL_BIN_DIR) + "/ostrel")) {
            GTEST_SKIP() << "ostrel is not built";
        }
        image_ = dir_.File("good.hex");
        test::WriteFile(image_, test::HexImageText(6, 0xA1, 3));
    }
    bool StartReader(sim::VirtualReaderOptions options) {
        options.registerPort = false;
        options.eraseTimeScale = 0;
        reader_ = std::make_unique<sim::VirtualReader>(options);
        std::string error;
        if (!reader_->Start(&error)) {
            ADD_FAILURE() << "virtual reader: " << error;
            return false;
        }
        return true;
    }
    // Runs ostrel with a private profile on port (the reader's own by default).
    test::CommandResult Ostrel(const std::string& args, std::string port = {}) {
        if (port.empty()) {
            port = reader_->PtsPath();
        }
        return test::RunCommand("XDG_CONFIG_HOME=" + dir_.Path() + " " + OSTREL_BIN_DIR + "/ostrel --port " +
                                port + " " + args);
    }
    // The --json object among the output lines.
    static std::optional<test::JsonValue> FlashObject(const std::string& out) {
        const size_t at = out.find("{\"command\":\"flash\"");
        if (at == std::string::npos) {
            return std::nullopt;
        }
        return test::JsonReader::Parse(out.substr(at, out.find('\n', at) - at));
    }

    test::TempDir dir_;
    std::string image_;
    std::unique_ptr<sim::VirtualReader> reader_;
};

TEST_F(FlashRunnerCliTest, IgnoredStartLeavesTheBootloaderAndTheRecoveryCommandBringsTheReaderBack) {
    sim::VirtualReaderOptions options;
    options.ignoreStarts = 1; // the first Start is lost; the rerun's is not
    ASSERT_TRUE(StartReader(options));

    const auto r = Ostrel("flash --json " + image_);
    EXPECT_EQ(r.status, 1) << r.out;
    const auto json = FlashObject(r.out);
    ASSERT_TRUE(json) << r.out;
    EXPECT_EQ((*json)["outcome"].text, "not-started");
    EXPECT_EQ((*json)["reader_left"].text, "bootloader");
    EXPECT_EQ((*json)["exit_code"].number, 1);
    EXPECT_EQ((*json)["error"]["step"].text, "start");
    EXPECT_TRUE(Contains(r.out, "The new firmware did not start")) << r.out;
    EXPECT_EQ(reader_->Mode(), sim::ReaderMode::kBootloader);

    // The recovery command as printed, run as a user runs it.
    const std::string recovery = (*json)["recovery"].text;
    ASSERT_EQ(recovery.rfind("ostrel --port ", 0), 0u) << recovery;
    EXPECT_TRUE(Contains(r.out, recovery)) << r.out;
    EXPECT_TRUE(Contains(recovery, "--target STM32F401") || !Contains(recovery, "--target")) << recovery;
    const auto again = test::RunCommand("XDG_CONFIG_HOME=" + dir_.Path() + " " + OSTREL_BIN_DIR + "/" +
                                        recovery + " --json");
    EXPECT_EQ(again.status, 0) << again.out;
    const auto after = FlashObject(again.out);
    ASSERT_TRUE(after) << again.out;
    EXPECT_EQ((*after)["reader_left"].text, "new-firmware");
    EXPECT_TRUE(Contains((*after)["reader"]["version_after"].text, "IMAGE ")) << again.out;
    EXPECT_EQ(reader_->Mode(), sim::ReaderMode::kApplication);
    const auto ver = Ostrel("send VER");
    EXPECT_EQ(ver.status, 0) << ver.out;
}

struct SlowLineCase {
    const char* name;
    unsigned replyDelayMs; // the reader's every line and frame held back this long
    int relayDelayMs;      // a relay holding every byte back this long each way (0: none)
};

class FlashOnSlowLine : public FlashRunnerCliTest, public testing::WithParamInterface<SlowLineCase> {};

TEST_P(FlashOnSlowLine, Completes) {
    const SlowLineCase& c = GetParam();
    sim::VirtualReaderOptions options;
    options.replyDelayMs = c.replyDelayMs;
    ASSERT_TRUE(StartReader(options));
    std::unique_ptr<test::DelayRelay> relay;
    std::string port;
    if (c.relayDelayMs > 0) {
        relay = std::make_unique<test::DelayRelay>(reader_->PtsPath(), c.relayDelayMs);
        ASSERT_TRUE(relay->Ok());
        port = relay->Path();
    }
    const auto r = Ostrel("flash --json " + image_, port);
    EXPECT_EQ(r.status, 0) << r.out;
    const auto json = FlashObject(r.out);
    ASSERT_TRUE(json) << r.out;
    EXPECT_EQ((*json)["outcome"].text, "complete") << r.out;
    EXPECT_EQ((*json)["reader_left"].text, "new-firmware");
    EXPECT_EQ(reader_->Mode(), sim::ReaderMode::kApplication);
}

INSTANTIATE_TEST_SUITE_P(Flash, FlashOnSlowLine,
                         testing::Values(SlowLineCase{"ReaderAnswersAfter60ms", 60, 0},
                                         SlowLineCase{"ReaderAnswersAfter400ms", 400, 0},
                                         SlowLineCase{"LineDelays40msEachWay", 0, 40}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(FlashRunnerCliTest, BootloaderSilentAfterIdentifyEndsWithinThirtySecondsWithTheState) {
    sim::VirtualReaderOptions options;
    options.silentAfterIdentify = true;
    ASSERT_TRUE(StartReader(options));
    const auto began = std::chrono::steady_clock::now();
    const auto r = Ostrel("flash --json " + image_);
    const auto took = std::chrono::steady_clock::now() - began;
    EXPECT_LT(took, std::chrono::seconds(30));
    EXPECT_EQ(r.status, 1) << r.out;
    const auto json = FlashObject(r.out);
    ASSERT_TRUE(json) << r.out;
    EXPECT_EQ((*json)["outcome"].text, "failed");
    EXPECT_EQ((*json)["reader_left"].text, "bootloader");
    EXPECT_TRUE(Contains((*json)["error"]["system"].text, "stopped answering")) << r.out;
    EXPECT_TRUE(Contains(r.out, "The reader waits in its bootloader")) << r.out;
}

} // namespace
} // namespace ostrel
