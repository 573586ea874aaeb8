// The reader's USB adapter pulled out and plugged back in: while the line is idle, in the middle of the
// reader setup and in the middle of a firmware update. The virtual reader hangs up its pseudo-terminal
// and comes back under the same registered port name, as a replugged adapter comes back under its
// device name; the terminal opens the port by that name.
#include "app/console_log.h"
#include "app/download_progress_dlg.h"
#include "app/operation_outcome.h"
#include "app/update_menu.h"
#include "base/messages.h"
#include "platform/ticks.h"
#include "reader/reader_operations.h"
#include "reliability/bounded.h"
#include "serial/port_address.h"
#include "serial/serial_link.h"
#include "settings/settings_file.h"
#include "support/hex_text.h"
#include "support/pty_peer.h"
#include "support/recording_host.h"
#include "support/runtime_folder.h"
#include "support/test_clock.h"
#include "update/hex_image.h"
#include "virtual_reader.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <thread>

namespace ostrel {
namespace {

constexpr const char* kPortName = "ttyVRrel";

// An application image of `blocks` 16-byte records from the start address, in Intel HEX.
std::string ImageText(int blocks, uint8_t seed) {
    return test::HexImageText(blocks, seed, 5);
}

std::string Hex32(uint32_t value) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

class Unplug : public testing::Test {
  protected:
    void TearDown() override {
        link_.StopReceiveThread();
        ASSERT_TRUE(link_.ClosePort());
        reader_.reset();
    }

    // Starts the virtual reader under its registered name and opens the terminal's port by that name,
    // with the receive thread running.
    void StartReader(sim::VirtualReaderOptions options) {
        options.eraseTimeScale = 0;
        std::string error;
        reader_ = test::StartRegisteredReader(kPortName, options, &error);
        ASSERT_TRUE(reader_) << "virtual reader: " << error;
        const Status opened = link_.OpenComPort(LocalPortAddress(kPortName));
        ASSERT_TRUE(opened) << opened.error().text;
        link_.StartReceiveThread();
    }

    // Pulls the reader out for downMs and waits until it has gone.
    void PullOut(unsigned downMs) {
        reader_->Unplug(downMs);
        ASSERT_TRUE(test::WaitUntil(3000, [this] { return !reader_->Plugged(); })) << "the reader did not go";
    }
    void WaitPluggedIn() {
        ASSERT_TRUE(test::WaitUntil(10000, [this] { return reader_->Plugged(); }))
            << "the reader did not return";
    }

    test::FastClockScope fastClock_; // first: the threads below read it until they end
    test::RuntimeFolder runtime_;    // the virtual reader registers its port here
    ConsoleLog console_;             // declared before the link, so it outlives the receive thread
    SerialLink link_;
    std::unique_ptr<sim::VirtualReader> reader_;
};

// ---------------------------------------------------------------- while idle

TEST_F(Unplug, WhileIdleReadingResumesWithoutAnyAction) {
    sim::VirtualReaderOptions options;
    options.tagReadsPerSecond = 20; // the reader reports transponders on its own
    ASSERT_NO_FATAL_FAILURE(StartReader(options));
    std::mutex mutex;
    std::vector<std::string> lines;
    link_.SetLineCallback([&](const std::string& line) {
        std::lock_guard lock(mutex);
        lines.push_back(line);
    });
    auto count = [&] {
        std::lock_guard lock(mutex);
        return lines.size();
    };
    ASSERT_TRUE(test::WaitUntil(3000, [&] { return count() >= 2; })) << "no tag reads before the unplug";

    ASSERT_NO_FATAL_FAILURE(PullOut(300));
    ASSERT_NO_FATAL_FAILURE(WaitPluggedIn());
    // Nothing is sent and nothing reopened by hand: the receive thread finds the port again itself.
    const size_t before = count();
    EXPECT_TRUE(test::WaitUntil(5000, [&] { return count() >= before + 3; }))
        << "no tag reads after the reader came back";
    EXPECT_TRUE(link_.IsOpen());

    // Commands reach the reader again and its answer is read.
    ASSERT_TRUE(link_.SendToReader("VER\r"));
    EXPECT_TRUE(test::WaitUntil(3000, [&] {
        std::lock_guard lock(mutex);
        return std::any_of(lines.begin(), lines.end(),
                           [](const std::string& l) { return l.find("FW") != std::string::npos; });
    })) << "no answer to VER after the replug";
    link_.SetLineCallback({});
}

// ---------------------------------------------------------------- during the setup

TEST_F(Unplug, DuringSetupGivesOneClearErrorAndTheNextSetupSucceeds) {
    sim::VirtualReaderOptions options;
    options.replyDelayMs = 20; // long enough for the setup to be under way when the line goes
    ASSERT_NO_FATAL_FAILURE(StartReader(options));
    test::TempDir workDir;
    PanelState panel;
    ASSERT_TRUE(LoadSettings(panel, SettingsFilePath(workDir.Path()))); // the defaults of a first start
    test::RecordingHost host;
    link_.AddSink(console_);
    ReaderOperations operations(link_, host, panel, console_);

    std::atomic<bool> stop{false};
    std::thread puller([&] {
        const bool started =
            test::WaitUntil(10000, [&] { return stop || reader_->ReceivedLines().size() >= 5; });
        if (started && !stop) {
            reader_->Unplug(2500); // longer than any step waits for its answer
        }
    });
    bool result = true;
    test::RunBounded("the setup with the reader pulled out", 30000,
                     [&] { result = ShowOperationOutcome(host, operations.SetupReader()); });
    stop = true;
    puller.join();

    EXPECT_FALSE(result);
    ASSERT_EQ(host.messages.size(), 1u) << (host.messages.empty() ? "" : host.messages.back().text);
    EXPECT_EQ(host.messages[0].caption, "Error");
    EXPECT_EQ(host.messages[0].icon, MsgIcon::Error);
    const std::string& text = host.messages[0].text;
    // The loss as the link saw it, or the fixed text first, then the cause on its own line.
    EXPECT_TRUE(text.rfind(std::string("connection to ") + kPortName + " lost: ", 0) == 0 ||
                text.rfind("Interface error!\n", 0) == 0 ||
                text.rfind(std::string("Failed to send at ") + kPortName + "\n", 0) == 0 ||
                text.rfind("Failed to perform command ", 0) == 0)
        << text;
    EXPECT_FALSE(operations.Busy());

    ASSERT_NO_FATAL_FAILURE(WaitPluggedIn());
    host.messages.clear();
    test::RunBounded("the setup after the replug", 30000,
                     [&] { result = ShowOperationOutcome(host, operations.SetupReader()); });
    EXPECT_TRUE(result);
    EXPECT_EQ(host.Texts(), std::vector<std::string>{"Setup completed successfully"});
}

// ---------------------------------------------------------------- during a firmware update

struct UpdateRun {
    std::string finalStatus;
    std::vector<std::string> messages;
    bool ended = false;
};

TEST_F(Unplug, DuringUpdateFailsCleanlyAndTheNextUpdateSucceeds) {
    ASSERT_NO_FATAL_FAILURE(StartReader({}));
    test::TempDir dir;
    test::RecordingHost host;
    AppProfile profile(dir.File("profile.conf"));
    const std::string text = ImageText(600, 0x42);
    const std::string file = dir.File("image.hex");
    test::WriteFile(file, text);

    // The whole menu path: the dialog opens, updates, runs until the update has ended, and closes.
    auto update = [&](const std::function<void(CDownloadProgressBarDlg&)>& during) {
        UpdateRun run;
        test::RunBounded("the update", 90000, [&] {
            OnUpdateReaderMenu(link_, host, profile, [&](CDownloadProgressBarDlg& dlg) {
                dlg.OnInitDialog();
                host.fileAnswers.push_back(file);
                dlg.OnSelectUpdateFile();
                dlg.OnUpdateReader();
                if (during) {
                    during(dlg);
                }
                run.ended = test::WaitUntil(60000, [&] {
                    host.RunPending();
                    return !dlg.UpdateRunning();
                });
                host.RunPending();
                run.finalStatus = dlg.m_strStatus;
                run.messages = host.Texts();
                dlg.OnCancelClose();
            });
        });
        host.messages.clear();
        return run;
    };

    const UpdateRun failed = update([&](CDownloadProgressBarDlg& dlg) {
        ASSERT_TRUE(test::WaitUntil(30000, [&] {
            host.RunPending();
            return dlg.m_progressPos >= 10 || !dlg.UpdateRunning();
        }));
        ASSERT_TRUE(dlg.UpdateRunning())
            << "the update ended before the reader was pulled out: " << dlg.m_strStatus;
        reader_->Unplug(1500);
    });
    EXPECT_TRUE(failed.ended) << "the update did not end after the reader was pulled out";
    // The failure is named as the lost connection, not as the bootloader's refusal, and the message says
    // the reader is left in its bootloader.
    EXPECT_EQ(failed.finalStatus, "Programming Failed");
    ASSERT_EQ(failed.messages.size(), 1u);
    EXPECT_NE(failed.messages[0].find("lost"), std::string::npos) << failed.messages[0];
    EXPECT_NE(failed.messages[0].find(kMsgReaderInBootloader), std::string::npos) << failed.messages[0];
    // The main window has its port back and reads again.
    EXPECT_TRUE(link_.ReceiveThreadRunning());

    ASSERT_NO_FATAL_FAILURE(WaitPluggedIn());
    // The menu offers an update only on an open port: the link finds the reader again first. A lost
    // port fails the update at once, so this may well be after the reader came back.
    ASSERT_TRUE(test::WaitUntil(10000, [&] { return link_.IsOpen(); })) << "the link did not reopen the port";
    const UpdateRun second = update({});
    EXPECT_TRUE(second.ended);
    EXPECT_EQ(second.finalStatus, "Programming complete");
    EXPECT_TRUE(second.messages.empty()) << second.messages.front();
    const HexImage image = ParseHexImage(text, false, TargetProcessor::Stm32F401);
    ASSERT_EQ(image.result, HexParseResult::Complete);
    EXPECT_NE(reader_->VersionLine().find("IMAGE " + Hex32(image.crc)), std::string::npos)
        << reader_->VersionLine();

    // And the terminal talks to the new application on its old line settings.
    ASSERT_TRUE(test::WaitUntil(5000, [&] {
        return link_.SendToReader("VER\r") && link_.WaitForReply(500) &&
               link_.LastLine().find(Hex32(image.crc)) != std::string::npos;
    })) << link_.LastLine();
}

} // namespace
} // namespace ostrel
