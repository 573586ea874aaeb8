// `ostrel flash` through ser2net: over RFC 2217 the bootloader session runs at the download rate and the
// reader receives the very frames a local port carries, byte for byte (binary writes hold 0xFF, which the
// telnet framing doubles and ser2net undoes); over raw TCP an update needing another rate is refused
// before the reader hears anything, and one at the line's rate completes.
#include "support/background_process.h"
#include "support/hex_text.h"
#include "support/json_reader.h"
#include "support/rfc2217_peer.h"
#include "support/run_command.h"
#include "support/ser2net_server.h"
#include "support/temp_dir.h"
#include "virtual_reader.h"

#include <algorithm>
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

// The frames the reader received, each with the rate it arrived at, Connect left out. How many Connects
// reach a bootloader depends on timing (one more whenever an ACK comes after its reply window, as it does
// on a loaded machine), and so do the probes and VERs before and after; what the update writes does not.
std::vector<std::string> UpdateFrames(const std::vector<std::string>& traffic) {
    constexpr const char* kConnectFrame = "frame 02 01 06 06 03";
    std::vector<std::string> frames;
    for (const auto& line : traffic) {
        if (line.rfind("RX ", 0) == 0 && Contains(line, " frame ") && !Contains(line, kConnectFrame)) {
            frames.push_back(line);
        }
    }
    return frames;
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

    const auto localFrames = UpdateFrames(Traffic(test::ReadFile(dir_.File("local.log"))));
    const auto remoteFrames = UpdateFrames(Traffic(test::ReadFile(dir_.File("network.log"))));
    ASSERT_FALSE(localFrames.empty());
    EXPECT_EQ(remoteFrames, localFrames);
    for (const auto& line : remoteFrames) {
        EXPECT_EQ(line.rfind("RX 115200 frame", 0), 0u) << line;
    }
}

// A server that confirms the download rate but never the way back: the update is written and started,
// yet the run fails with the rate named; the new application is still asked for VER, and its answer kept.
TEST_F(NetworkFlashCliTest, Rfc2217ServerThatNeverConfirmsTheWayBackFailsNamingTheRate) {
    ASSERT_NO_FATAL_FAILURE(StartReader("way-back.log"));
    // Every rate is confirmed until the download rate has been; none after it.
    test::Rfc2217Peer server(reader_->PtsPath(), [](uint32_t, const std::vector<uint32_t>& confirmed) {
        return std::find(confirmed.begin(), confirmed.end(), 115200u) == confirmed.end();
    });
    ASSERT_TRUE(server.Ok());
    const auto r = Ostrel(server.Name(), "flash --json " + image_);
    EXPECT_EQ(r.status, 1) << r.out;
    const size_t at = r.out.find("{\"command\":\"flash\"");
    ASSERT_NE(at, std::string::npos) << r.out;
    const auto json = test::JsonReader::Parse(r.out.substr(at, r.out.find('\n', at) - at));
    ASSERT_TRUE(json) << r.out;
    EXPECT_EQ((*json)["outcome"].text, "line-not-restored");
    EXPECT_EQ((*json)["exit_code"].number, 1);
    EXPECT_TRUE(Contains((*json)["error"]["system"].text, "did not confirm 19200 baud")) << r.out;
    EXPECT_TRUE(Contains(r.out, "Error: ") && Contains(r.out, "19200 baud")) << r.out;
    // VER was asked after Start (the relay passes data whatever the rate), and its answer is recorded.
    EXPECT_EQ((*json)["reader"]["version_after"].text, reader_->VersionLine()) << r.out;
    EXPECT_EQ((*json)["reader_left"].text, "new-firmware");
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
