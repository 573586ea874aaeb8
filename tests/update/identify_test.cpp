// What the hand-over makes of the bootloader's answer to Identify, against a scripted bootloader on a
// pseudo-terminal: the target check, the write form, and the answers that end the attempt.
#include "app/download_progress_dlg.h"
#include "app/update_menu.h"
#include "app/update_target.h"
#include "base/messages.h"
#include "platform/ticks.h"
#include "serial/port_address.h"
#include "serial/serial_link.h"
#include "support/pty_peer.h"
#include "support/recording_host.h"
#include "support/test_clock.h"
#include "support/wait.h"
#include "update/bootloader_frame.h"
#include "update/bootloader_reply.h"

#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace ostrel {
namespace {

// A bootloader that acknowledges everything and answers Identify as told (nothing when empty); after
// Start, the application it started answers every line (the update asks VER to see it running).
class ScriptedBootloader {
  public:
    ScriptedBootloader(test::PtyPeer& peer, std::optional<Frame> identifyReply)
        : peer_(peer), identify_(std::move(identifyReply)), thread_([this] { Serve(); }) {}
    ~ScriptedBootloader() {
        stop_ = true;
        thread_.join();
    }
    std::vector<uint8_t> Codes() const {
        std::lock_guard lock(mutex_);
        return codes_;
    }

  private:
    void Serve() {
        ReplyAssembler frames;
        while (!stop_) {
            const std::string in = peer_.Read(10);
            if (started_ && in.find('\r') != std::string::npos) {
                peer_.Write("OSTREL 2.1\r\n");
                continue;
            }
            auto frame = frames.Feed(reinterpret_cast<const uint8_t*>(in.data()), in.size());
            if (!frame || !frame->good) {
                continue;
            }
            {
                std::lock_guard lock(mutex_);
                codes_.push_back(frame->code);
            }
            if (frame->code != kCmdIdentify) {
                Send(BuildCommandFrame(kReplyAck));
                started_ = frame->code == kCmdStart;
            } else if (identify_) {
                Send(*identify_);
            }
        }
    }
    void Send(const Frame& frame) { peer_.Write(std::string(frame.begin(), frame.end())); }

    test::PtyPeer& peer_;
    std::optional<Frame> identify_;
    mutable std::mutex mutex_;
    std::vector<uint8_t> codes_;
    bool started_ = false; // the serving thread's own
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

Frame Data(const std::string& text) {
    return *BuildFrame(kReplyData, std::vector<uint8_t>(text.begin(), text.end()));
}

struct IdentifyCase {
    const char* name;
    std::optional<Frame> reply;
    TargetProcessor target;
    std::string message; // empty: the update runs to the end
    uint8_t writeCode;   // the write frames used when it runs
    bool choiceShown;    // the dialog shows its target choice (else the processor named is taken)
};

class IdentifyTest : public testing::TestWithParam<IdentifyCase> {};

TEST_P(IdentifyTest, DecidesWhetherAndHowTheUpdateRuns) {
    const IdentifyCase& c = GetParam();
    test::FastClockScope fastClock; // the hand-over's and the download's pauses pass quickly
    test::PtyPeer peer;
    if (!peer.Ok()) {
        GTEST_SKIP() << "no pseudo-terminal available";
    }
    test::TempDir dir;
    test::WriteFile(dir.File("image.hex"),
                    ":020000040801F1\n:10000000000102030405060708090A0B0C0D0E0F78\n:00000001FF\n");
    test::RecordingHost host;
    AppProfile profile(dir.File("profile.conf"));
    SerialLink serial;
    ASSERT_TRUE(serial.OpenComPort(LocalPortAddress(peer.SlavePath())));
    serial.StartReceiveThread();
    ScriptedBootloader bootloader(peer, c.reply);

    std::string status;
    bool running = true;
    OnUpdateReaderMenu(serial, host, profile, [&](CDownloadProgressBarDlg& dlg) {
        dlg.OnInitDialog();
        dlg.m_strFilePath = dir.File("image.hex");
        dlg.m_nTargetProcessor = static_cast<int>(c.target);
        dlg.m_radioL452.visible = c.choiceShown;
        dlg.OnUpdateReader();
        test::WaitUntil(20000, [&] {
            host.RunPending();
            return !dlg.UpdateRunning();
        });
        status = dlg.m_strStatus;
        running = dlg.UpdateRunning();
        dlg.OnCancelClose();
    });
    EXPECT_FALSE(running);
    const auto codes = bootloader.Codes();
    if (!c.message.empty()) {
        // The reader answered as a bootloader: it waits there for the next try.
        EXPECT_EQ(host.Texts(), std::vector<std::string>{c.message + "\n" + kMsgReaderInBootloader});
        EXPECT_EQ(std::count(codes.begin(), codes.end(), kCmdErase), 0);
        return;
    }
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(status, "Programming complete");
    EXPECT_EQ(std::count(codes.begin(), codes.end(), c.writeCode), 2) << "held-back block and trailer";
}

INSTANTIATE_TEST_SUITE_P(
    Identify, IdentifyTest,
    testing::Values(
        IdentifyCase{"NackSkipsTheCheckAndWritesText", BuildCommandFrame(kReplyNack),
                     TargetProcessor::Stm32F401, "", kCmdWriteText, false},
        IdentifyCase{"L401IsAnF401", Data("BL L401"), TargetProcessor::Stm32F401, "", kCmdWriteText, false},
        IdentifyCase{"BfhMeansBinaryWrites", Data("BL STM32F401-BFH"), TargetProcessor::Stm32F401, "",
                     kCmdWriteBinary, false},
        IdentifyCase{"L452RefusedForF401WithTheChoiceShown", Data("BL STM32L452"), TargetProcessor::Stm32F401,
                     WrongTargetGuidance(TargetProcessor::Stm32F401, TargetProcessor::Stm32L452), 0, true},
        IdentifyCase{"F401RefusedForL452WithTheChoiceShown", Data("BL STM32F401"), TargetProcessor::Stm32L452,
                     WrongTargetGuidance(TargetProcessor::Stm32L452, TargetProcessor::Stm32F401), 0, true},
        IdentifyCase{"L452TakenForF401WithTheChoiceHidden", Data("BL STM32L452"), TargetProcessor::Stm32F401,
                     "", kCmdWriteText, false},
        IdentifyCase{"AckEndsTheAttempt", BuildCommandFrame(kReplyAck), TargetProcessor::Stm32F401,
                     "No Reader Bootloader Communication!", 0, false},
        IdentifyCase{"SilenceEndsTheAttempt", std::nullopt, TargetProcessor::Stm32F401,
                     "No Reader Bootloader Communication!", 0, false}),
    [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace ostrel
