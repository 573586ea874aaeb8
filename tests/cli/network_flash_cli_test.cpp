// `ostrel flash` through ser2net: over RFC 2217 the bootloader session runs at the download rate and the
// reader receives the very frames a local port carries, byte for byte (binary writes hold 0xFF, which the
// telnet framing doubles and ser2net undoes); over raw TCP an update needing another rate is refused
// before the reader hears anything, and one at the line's rate completes.
#include "support/background_process.h"
#include "support/hex_text.h"
#include "support/run_command.h"
#include "support/ser2net_server.h"
#include "support/temp_dir.h"
#include "virtual_reader.h"

#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

namespace ostrel {
namespace {

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The reader log's records of what it received and sent, without their time stamps.
std::vector<std::string> Traffic(const std::string& log) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < log.size()) {
        size_t end = log.find('\n', at);
        if (end == std::string::npos) {
            end = log.size();
        }
        const std::string line = log.substr(at, end - at);
        // "YYYY-MM-DD HH:MM:SS.mmm " comes first.
        constexpr size_t kStampChars = 24;
        if (line.size() > kStampChars && (Contains(line, " RX ") || Contains(line, " TX "))) {
            lines.push_back(line.substr(kStampChars));
        }
        at = end + 1;
    }
    return lines;
}

class NetworkFlashCliTest : public testing::Test {
  protected:
    void SetUp() override {
        if (!std::filesystem::exists(std::string(OSTREL_BIN_DIR) + "/ostrel")) {
            GTEST_SKIP() << "ostrel is not built";
        }
        if (test::Ser2netServer::Program().empty()) {
            GTEST_SKIP() << test::Ser2netServer::kMissing;
        }
        image_ = dir_.File("firmware.hex");
        // 0xFF bytes in the data, so that the binary write frames carry them.
        test::WriteFile(image_, test::HexImageText(48, 0xE0, 11));
    }
    // A fresh virtual reader with binary writes; its log is logName.
    void StartReader(const std::string& logName) {
        sim::VirtualReaderOptions options;
        options.registerPort = false;
        options.eraseTimeScale = 0;
        options.binary = true;
        options.baudPace = true;
        options.logPath = dir_.File(logName);
        reader_ = std::make_unique<sim::VirtualReader>(options);
        std::string error;
        ASSERT_TRUE(reader_->Start(&error)) << error;
    }
    test::CommandResult Ostrel(const std::string& port, const std::string& args) {
        return test::RunCommand("XDG_CONFIG_HOME=" + dir_.Path() + " " + OSTREL_BIN_DIR + "/ostrel --port " +
                                port + " " + args + " 2>&1");
    }

    test::TempDir dir_;
    std::string image_;
    std::unique_ptr<sim::VirtualReader> reader_;
};

TEST_F(NetworkFlashCliTest, Rfc2217CarriesTheLocalPortsFramesAtTheDownloadRate) {
    ASSERT_NO_FATAL_FAILURE(StartReader("local.log"));
    const auto local = Ostrel(reader_->PtsPath(), "flash " + image_);
    ASSERT_EQ(local.status, 0) << local.out;
    reader_.reset();

    ASSERT_NO_FATAL_FAILURE(StartReader("network.log"));
    test::Ser2netServer server;
    std::string error;
    ASSERT_TRUE(server.Start(reader_->PtsPath(), 19200, true, &error)) << error;
    const auto remote = Ostrel(server.Name(), "flash " + image_);
    ASSERT_EQ(remote.status, 0) << remote.out;
    reader_.reset();

    const auto localTraffic = Traffic(test::ReadFile(dir_.File("local.log")));
    const auto remoteTraffic = Traffic(test::ReadFile(dir_.File("network.log")));
    EXPECT_EQ(remoteTraffic, localTraffic);
    bool fastFrames = false;
    for (const auto& line : remoteTraffic) {
        fastFrames = fastFrames || Contains(line, "RX 115200 frame");
    }
    EXPECT_TRUE(fastFrames) << "no frame at 115200 baud";
}

TEST_F(NetworkFlashCliTest, RawTcpRefusesAnotherRateBeforeAnythingIsSentAndRunsAtTheLinesRate) {
    ASSERT_NO_FATAL_FAILURE(StartReader("raw.log"));
    test::Ser2netServer server;
    std::string error;
    ASSERT_TRUE(server.Start(reader_->PtsPath(), 19200, false, &error)) << error;

    const auto refused = Ostrel(server.Name(), "flash " + image_);
    EXPECT_EQ(refused.status, 1) << refused.out;
    EXPECT_TRUE(Contains(refused.out, "--download-baud 19200")) << refused.out;
    EXPECT_TRUE(Contains(refused.out, "rfc2217://127.0.0.1:")) << refused.out;
    EXPECT_TRUE(Traffic(test::ReadFile(dir_.File("raw.log"))).empty()) << "the reader heard something";

    const auto done = Ostrel(server.Name(), "flash --download-baud 19200 " + image_);
    EXPECT_EQ(done.status, 0) << done.out;
    EXPECT_TRUE(Contains(test::ReadFile(dir_.File("raw.log")), "RX 19200 frame"));
}

// ser2net stopped while the blocks go out: the end names the lost connection with its cause, in the
// message, the JSON error and the traffic log, instead of blaming the bootloader for blocks not taken.
TEST_F(NetworkFlashCliTest, Rfc2217ServerStoppedMidFlashIsNamedAsALostConnection) {
    // Enough blocks that the download is still running when the server goes.
    test::WriteFile(image_, test::HexImageText(2000, 0x10, 7));
    ASSERT_NO_FATAL_FAILURE(StartReader("lost.log"));
    test::Ser2netServer server;
    std::string error;
    ASSERT_TRUE(server.Start(reader_->PtsPath(), 19200, true, &error)) << error;
    const std::string out = dir_.File("flash.out");
    const std::string log = dir_.File("traffic.log");
    test::Background flash("XDG_CONFIG_HOME=" + dir_.Path() + " " + OSTREL_BIN_DIR + "/ostrel --port " +
                           server.Name() + " --log " + log + " flash --json " + image_ + " >" + out +
                           " 2>&1");
    ASSERT_TRUE(flash.Running());
    // Until some blocks have reached the reader at the download rate (bounded; the reader's arrivals are
    // only there to be looked at).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool downloading = false;
    while (!downloading && std::chrono::steady_clock::now() < deadline) {
        int frames = 0;
        for (const auto& arrival : reader_->Arrivals()) {
            frames += arrival.frame && arrival.baud == 115200 ? 1 : 0;
        }
        downloading = frames >= 10;
        if (!downloading) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    ASSERT_TRUE(downloading) << test::ReadFile(out);
    server.Kill();
    EXPECT_EQ(flash.Wait(), 1);
    const std::string said = test::ReadFile(out);
    const std::string lost = "connection to " + server.Name() + " lost: ";
    EXPECT_TRUE(Contains(said, "Error: " + lost)) << said;
    EXPECT_TRUE(Contains(said, "\"message\":\"" + lost)) << said;
    EXPECT_FALSE(Contains(said, "a block was not taken")) << said;
    EXPECT_TRUE(Contains(test::ReadFile(log), lost)) << test::ReadFile(log);
}

} // namespace
} // namespace ostrel
