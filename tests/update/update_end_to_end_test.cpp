// Whole updates against the virtual reader on a pseudo-terminal: the main link's port and receive
// thread, the hand-over to the bootloader, the worker, and the port given back when the dialog closes.
#include "app/download_progress_dlg.h"
#include "app/update_menu.h"
#include "app/update_target.h"
#include "base/messages.h"
#include "platform/ticks.h"
#include "serial/port_address.h"
#include "serial/serial_link.h"
#include "support/hex_text.h"
#include "support/pty_peer.h"
#include "support/recording_host.h"
#include "support/test_clock.h"
#include "support/wait.h"
#include "update/hex_image.h"
#include "virtual_reader.h"

#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <mutex>

namespace ostrel {
namespace {

using Bytes = std::vector<uint8_t>;

using test::HexRecord;

// An application image of `blocks` 16-byte records from the start address, with a marker in each.
std::string ImageText(int blocks, uint8_t seed, const std::string& extra = {}) {
    return test::HexImageText(blocks, seed, 7, extra);
}

std::string Hex32(uint32_t value) {
    char text[9];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

struct UpdateRun {
    std::vector<std::string> statuses;
    std::vector<std::string> messages;
    std::string finalStatus;
};

class UpdateEndToEnd : public testing::Test {
  protected:
    // Starts the virtual reader and opens the terminal's port on it, with the receive thread running.
    bool StartReader(sim::VirtualReaderOptions options) {
        options.registerPort = false;
        options.eraseTimeScale = 0;
        reader_ = std::make_unique<sim::VirtualReader>(options);
        std::string error;
        if (!reader_->Start(&error)) {
            ADD_FAILURE() << "virtual reader: " << error;
            return false;
        }
        ComSettings line;
        line.BaudRate = 38400;
        serial_.SetSettings(line);
        if (const Status opened = serial_.OpenComPort(LocalPortAddress(reader_->PtsPath())); !opened) {
            ADD_FAILURE() << "open: " << opened.error().text;
            return false;
        }
        serial_.StartReceiveThread();
        return true;
    }

    std::string WriteImage(const std::string& text) {
        const std::string path = dir_.File("image.hex");
        test::WriteFile(path, text);
        return path;
    }

    // Runs the dialog's pump until the update has ended (or the limit passed).
    void PumpUntilIdle(CDownloadProgressBarDlg& dlg, UpdateRun& run, int limitMs = 60000) {
        test::WaitUntil(limitMs, [&] {
            host_.RunPending();
            if (run.statuses.empty() || run.statuses.back() != dlg.m_strStatus) {
                run.statuses.push_back(dlg.m_strStatus);
            }
            return !dlg.UpdateRunning();
        });
        host_.RunPending();
        run.finalStatus = dlg.m_strStatus;
        run.messages = host_.Texts();
    }

    // The whole menu path: the dialog opens on the port, updates with file and target, and closes.
    UpdateRun Update(const std::string& file, TargetProcessor target,
                     const std::function<void(CDownloadProgressBarDlg&)>& during = {}) {
        UpdateRun run;
        OnUpdateReaderMenu(serial_, host_, profile_, [&](CDownloadProgressBarDlg& dlg) {
            dlg.OnInitDialog();
            host_.fileAnswers.push_back(file);
            dlg.OnSelectUpdateFile();
            dlg.m_nTargetProcessor = static_cast<int>(target);
            dlg.m_radioL452.visible = showTargetChoice_;
            dlg.OnUpdateReader();
            if (during) {
                during(dlg);
            }
            PumpUntilIdle(dlg, run);
            targetAfter_ = static_cast<TargetProcessor>(dlg.m_nTargetProcessor);
            dlg.OnCancelClose();
        });
        return run;
    }

    test::FastClockScope fastClock_; // the hand-over's and the download's pauses pass quickly
    test::TempDir dir_;
    test::RecordingHost host_;
    AppProfile profile_{dir_.File("profile.conf")};
    SerialLink serial_;
    std::unique_ptr<sim::VirtualReader> reader_;
    bool showTargetChoice_ = false;                   // the dialog shows its STM32L452 button
    TargetProcessor targetAfter_ = kDefaultProcessor; // the dialog's target once the update ended
};

struct FullUpdateCase {
    const char* name;
    sim::Cpu cpu;
    bool binary;
    TargetProcessor target;
    bool startInBootloader;
};

class FullUpdate : public UpdateEndToEnd, public testing::WithParamInterface<FullUpdateCase> {};

TEST_P(FullUpdate, EndsCompleteAndReaderRunsTheNewImage) {
    const FullUpdateCase& c = GetParam();
    sim::VirtualReaderOptions options;
    options.cpu = c.cpu;
    options.binary = c.binary;
    options.startInBootloader = c.startInBootloader;
    ASSERT_TRUE(StartReader(options));
    ComSettings before;
    ASSERT_TRUE(serial_.GetCommState(before));

    const std::string text = ImageText(40, 0x31);
    const HexImage image = ParseHexImage(text, false, c.target);
    ASSERT_EQ(image.result, HexParseResult::Complete);
    const UpdateRun run = Update(WriteImage(text), c.target);

    EXPECT_EQ(run.finalStatus, "Programming complete");
    EXPECT_TRUE(run.messages.empty()) << run.messages.front();
    EXPECT_EQ(reader_->Mode(), sim::ReaderMode::kApplication);
    EXPECT_NE(reader_->VersionLine().find("IMAGE " + Hex32(image.crc)), std::string::npos)
        << reader_->VersionLine();

    // The frames went at the download rate, in the write form the bootloader asked for.
    const auto arrivals = reader_->Arrivals();
    const uint8_t writeCode = c.binary ? 0xA6 : 0xA9;
    EXPECT_TRUE(std::any_of(arrivals.begin(), arrivals.end(),
                            [&](const sim::Arrival& a) { return a.frame && a.code == writeCode; }));
    for (const auto& a : arrivals) {
        if (a.frame) {
            EXPECT_EQ(a.baud, 115200u);
        }
    }
    // An application is asked for its version and told to flash; a bootloader is not.
    const auto lines = reader_->ReceivedLines();
    const bool flashed = std::find(lines.begin(), lines.end(), "FLASH") != lines.end();
    EXPECT_EQ(flashed, !c.startInBootloader);

    // The port is back as it was and the terminal receives again.
    ComSettings after;
    ASSERT_TRUE(serial_.GetCommState(after));
    EXPECT_EQ(after, before);
    EXPECT_TRUE(serial_.ReceiveThreadRunning());
    ASSERT_TRUE(serial_.SendToReader("VER\r"));
    ASSERT_TRUE(serial_.WaitForReply(1000));
    EXPECT_NE(serial_.LastLine().find(Hex32(image.crc)), std::string::npos) << serial_.LastLine();
}

INSTANTIATE_TEST_SUITE_P(Update, FullUpdate,
                         testing::Values(FullUpdateCase{"F401FromApplication", sim::Cpu::Stm32F401, false,
                                                        TargetProcessor::Stm32F401, false},
                                         FullUpdateCase{"L452BinaryFromApplication", sim::Cpu::Stm32L452,
                                                        true, TargetProcessor::Stm32L452, false},
                                         FullUpdateCase{"F401AlreadyInBootloader", sim::Cpu::Stm32F401, false,
                                                        TargetProcessor::Stm32F401, true}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(UpdateEndToEnd, WrongTargetFromVerWithTheChoiceShownPreselectsTheReadersAndSaysWhatToDo) {
    sim::VirtualReaderOptions options;
    options.cpu = sim::Cpu::Stm32L452;
    ASSERT_TRUE(StartReader(options));
    showTargetChoice_ = true;
    const UpdateRun run = Update(WriteImage(ImageText(4, 1)), TargetProcessor::Stm32F401);
    ASSERT_EQ(run.messages.size(), 1u);
    EXPECT_EQ(run.messages[0], WrongTargetGuidance(TargetProcessor::Stm32F401, TargetProcessor::Stm32L452));
    EXPECT_EQ(targetAfter_, TargetProcessor::Stm32L452);
    // Asked for its version and nothing else: the reader runs its application on.
    EXPECT_EQ(reader_->ReceivedLines(), (std::vector<std::string>{"", "VER"}));
    for (const auto& a : reader_->Arrivals()) {
        EXPECT_FALSE(a.frame) << "frame sent";
    }
    EXPECT_EQ(reader_->Mode(), sim::ReaderMode::kApplication);
    ASSERT_TRUE(serial_.SendToReader("VER\r"));
    EXPECT_TRUE(serial_.WaitForReply(1000));
}

TEST_F(UpdateEndToEnd, WrongTargetFromVerWithTheChoiceHiddenUpdatesTheProcessorTheReaderNames) {
    sim::VirtualReaderOptions options;
    options.cpu = sim::Cpu::Stm32L452;
    ASSERT_TRUE(StartReader(options));
    const UpdateRun run = Update(WriteImage(ImageText(4, 1)), TargetProcessor::Stm32F401);
    EXPECT_TRUE(run.messages.empty()) << run.messages[0];
    EXPECT_EQ(run.finalStatus, "Programming complete");
    EXPECT_NE(
        std::find(run.statuses.begin(), run.statuses.end(), TargetTakenStatus(TargetProcessor::Stm32L452)),
        run.statuses.end());
    EXPECT_EQ(targetAfter_, TargetProcessor::Stm32L452);
    // FLASH went out only on the second pass, the one for the processor the reader named.
    const std::vector<std::string> lines = reader_->ReceivedLines();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4),
              (std::vector<std::string>{"", "VER", "", "VER"}));
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "FLASH"), 1);
    EXPECT_EQ(reader_->Mode(), sim::ReaderMode::kApplication);
}

TEST_F(UpdateEndToEnd, WrongTargetFromTheBootloaderIsRefusedBeforeAnythingIsErased) {
    sim::VirtualReaderOptions options;
    options.cpu = sim::Cpu::Stm32L452;
    options.startInBootloader = true;
    ASSERT_TRUE(StartReader(options));
    showTargetChoice_ = true;
    const UpdateRun run = Update(WriteImage(ImageText(4, 1)), TargetProcessor::Stm32F401);
    EXPECT_EQ(run.messages, std::vector<std::string>{
                                WrongTargetGuidance(TargetProcessor::Stm32F401, TargetProcessor::Stm32L452) +
                                "\n" + kMsgReaderInBootloader});
    EXPECT_EQ(targetAfter_, TargetProcessor::Stm32L452);
    for (const auto& a : reader_->Arrivals()) {
        EXPECT_FALSE(a.frame && a.code == 0xA1) << "erase sent";
    }
}

TEST_F(UpdateEndToEnd, WrongTargetFromTheBootloaderWithTheChoiceHiddenUpdatesTheBootloadersProcessor) {
    sim::VirtualReaderOptions options;
    options.cpu = sim::Cpu::Stm32L452;
    options.startInBootloader = true;
    ASSERT_TRUE(StartReader(options));
    const UpdateRun run = Update(WriteImage(ImageText(4, 1)), TargetProcessor::Stm32F401);
    EXPECT_TRUE(run.messages.empty()) << run.messages[0];
    EXPECT_EQ(run.finalStatus, "Programming complete");
    EXPECT_EQ(targetAfter_, TargetProcessor::Stm32L452);
    EXPECT_EQ(reader_->Mode(), sim::ReaderMode::kApplication);
}

TEST_F(UpdateEndToEnd, DroppedCorruptedAndRefusedRepliesAreRetried) {
    sim::VirtualReaderOptions options;
    options.dropReplyNth = 12;
    options.corruptFrameNth = 16;
    options.nackWriteNth = 20;
    ASSERT_TRUE(StartReader(options));
    const std::string text = ImageText(30, 9);
    const UpdateRun run = Update(WriteImage(text), TargetProcessor::Stm32F401);
    EXPECT_EQ(run.finalStatus, "Programming complete");
    EXPECT_NE(reader_->VersionLine().find(Hex32(ParseHexImage(text, false, TargetProcessor::Stm32F401).crc)),
              std::string::npos);
}

TEST_F(UpdateEndToEnd, FourFailuresOnOneBlockEndTheUpdate) {
    // A record at the upper bound is accepted but lies beyond the flash: every write of it is refused.
    ASSERT_TRUE(StartReader({}));
    const std::string text =
        ImageText(4, 1, HexRecord(4, 0, {0x08, 0x08}) + HexRecord(0, 0, Bytes(16, 0x55)));
    const UpdateRun run = Update(WriteImage(text), TargetProcessor::Stm32F401);
    // The status line stays; the message says what the bootloader did, where the reader is and how to
    // finish it.
    EXPECT_EQ(run.finalStatus, "Programming Failed");
    ASSERT_EQ(run.messages.size(), 1u);
    EXPECT_EQ(run.messages[0], std::string("The bootloader refused the writes (NACK to a block after every "
                                           "retry).\n") +
                                   kMsgReaderInBootloader);
    // The reader stays in its bootloader for the next attempt.
    EXPECT_EQ(reader_->Mode(), sim::ReaderMode::kBootloader);
}

TEST_F(UpdateEndToEnd, CancelDuringWritesStopsAndTheDialogCanUpdateAgain) {
    ASSERT_TRUE(StartReader({}));
    ReaderLeft left = ReaderLeft::AsItWas;
    const std::string text = ImageText(1500, 3);
    const std::string file = WriteImage(text);
    bool usable = false;
    std::string secondStatus;
    left = OnUpdateReaderMenu(serial_, host_, profile_, [&](CDownloadProgressBarDlg& dlg) {
        dlg.OnInitDialog();
        host_.fileAnswers.push_back(file);
        dlg.OnSelectUpdateFile();
        dlg.OnUpdateReader();
        test::WaitUntil(30000, [&] {
            host_.RunPending();
            return dlg.m_progressPos >= 20 || !dlg.UpdateRunning();
        });
        ASSERT_EQ(dlg.m_strStatus, "Programming target...");
        dlg.OnCancelClose();
        EXPECT_FALSE(dlg.UpdateRunning());
        EXPECT_FALSE(dlg.EndResult().has_value());
        EXPECT_EQ(dlg.m_btnCancel.text, "Close");
        EXPECT_TRUE(dlg.m_btnUpdateReader.enabled);
        host_.RunPending();
        // The status line says how it ended, where the reader is and how to finish, not the pass it
        // stopped in.
        EXPECT_EQ(dlg.m_strStatus, std::string(kUpdateStatusCancelled) + "\n" + kMsgReaderInBootloader);
        EXPECT_EQ(dlg.ReaderState(), ReaderLeft::InBootloader);

        // The reader is left in its bootloader; the same dialog updates it to the end.
        UpdateRun run;
        dlg.OnUpdateReader();
        PumpUntilIdle(dlg, run, 120000);
        secondStatus = run.finalStatus;
        EXPECT_EQ(dlg.ReaderState(), ReaderLeft::NewFirmware);
        usable = true;
        dlg.OnCancelClose();
        EXPECT_EQ(dlg.EndResult(), -1);
    });
    EXPECT_TRUE(usable);
    EXPECT_EQ(secondStatus, "Programming complete");
    EXPECT_EQ(left, ReaderLeft::NewFirmware) << "the main window learns where the reader was left";
    EXPECT_TRUE(host_.messages.empty());
    EXPECT_TRUE(serial_.ReceiveThreadRunning());
}

// The traffic log's view of an update: the hand-over's commands (their replies reach the link's sinks
// as every line does) and a note per stage, the programming pass with its block count.
TEST_F(UpdateEndToEnd, TrafficHooksSeeTheHandOverCommandsAndEachStage) {
    ASSERT_TRUE(StartReader({}));
    const std::string text = ImageText(64, 5);
    const std::string file = WriteImage(text);
    std::vector<std::string> sent;
    std::mutex notesMutex;
    std::vector<std::string> notes;
    UpdateRun run;
    OnUpdateReaderMenu(serial_, host_, profile_, [&](CDownloadProgressBarDlg& dlg) {
        dlg.SetTrafficHooks([&](const std::string& command) { sent.push_back(command); },
                            [&](const std::string& note) {
                                std::lock_guard lock(notesMutex);
                                notes.push_back(note);
                            });
        dlg.OnInitDialog();
        host_.fileAnswers.push_back(file);
        dlg.OnSelectUpdateFile();
        dlg.OnUpdateReader();
        PumpUntilIdle(dlg, run);
        dlg.OnCancelClose();
    });
    ASSERT_EQ(run.finalStatus, "Programming complete");
    // Once in the hand-over, once to the new firmware after Start.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "VER\r"), 2);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "FLASH\r"), 1);
    EXPECT_GE(std::count(sent.begin(), sent.end(), "\r"), 1);
    std::lock_guard lock(notesMutex);
    std::string all;
    for (const std::string& note : notes) {
        all += note + "\n";
    }
    // A line per stage in the order the worker passes them, each pass with its block count.
    std::vector<std::string> stages;
    for (const std::string& note : notes) {
        if (note.rfind("bootloader: ", 0) == 0) {
            stages.push_back(note.substr(12));
        }
    }
    const size_t data = ParseHexImage(text, false, TargetProcessor::Stm32F401).blocks.size() - 2;
    const FlashLayout& layout = GetFlashLayout(false, TargetProcessor::Stm32F401);
    ASSERT_EQ(stages.size(), 12u) << all;
    // The verified range depends on the image's bytes: its form is checked, the rest is the bootloader's.
    EXPECT_EQ(stages[9].rfind("verify started, 0x" + Hex32(layout.startAddress) + " to 0x", 0), 0u) << all;
    stages[9] = "verify started";
    const std::vector<std::string> expected = {
        "connect acknowledged",
        "erase started, " + std::to_string(layout.eraseCount) + " units from unit " +
            std::to_string(layout.eraseFirst),
        "erase acknowledged",
        "pass 1 of 3 (data) started, " + std::to_string(data) + " blocks",
        "pass 1 of 3 (data) ended, " + std::to_string(data) + " blocks acknowledged",
        "pass 2 of 3 (start block) started, 1 block",
        "pass 2 of 3 (start block) ended, 1 block acknowledged",
        "pass 3 of 3 (trailer) started, 1 block",
        "pass 3 of 3 (trailer) ended, 1 block acknowledged",
        "verify started",
        "verify acknowledged",
        "start sent",
    };
    EXPECT_EQ(stages, expected) << all;
    EXPECT_EQ(notes.front(), "bootloader connected at 115200 baud");
    EXPECT_EQ(notes.back(), "update ended: complete");
}

// The dialog closed while it writes (the user said yes to stopping): the worker's end never reaches the
// closed dialog, yet the main window learns that the reader waits in its bootloader.
TEST_F(UpdateEndToEnd, ClosingDuringWritesReportsTheReaderInItsBootloader) {
    ASSERT_TRUE(StartReader({}));
    const std::string file = WriteImage(ImageText(1500, 4));
    const ReaderLeft left = OnUpdateReaderMenu(serial_, host_, profile_, [&](CDownloadProgressBarDlg& dlg) {
        dlg.OnInitDialog();
        host_.fileAnswers.push_back(file);
        dlg.OnSelectUpdateFile();
        dlg.OnUpdateReader();
        test::WaitUntil(30000, [&] {
            host_.RunPending();
            return dlg.m_progressPos >= 10 || !dlg.UpdateRunning();
        });
        ASSERT_TRUE(dlg.UpdateRunning());
        dlg.OnClose();
        EXPECT_TRUE(dlg.EndResult().has_value());
    });
    EXPECT_EQ(left, ReaderLeft::InBootloader);
    EXPECT_TRUE(serial_.ReceiveThreadRunning());
}

// Each update of the dialog gives the line back as `ostrel flash` does, while the dialog stays open for
// the next one: the application's rate again and the main receive thread running, however it ended.
enum class LineEnd { Complete, Cancelled, Failed };

struct LineBackCase {
    const char* name;
    LineEnd end;
};

class DialogLineBack : public UpdateEndToEnd, public testing::WithParamInterface<LineBackCase> {};

TEST_P(DialogLineBack, TheLineIsBackAtItsRateWithTheReceiveThreadRunning) {
    const LineBackCase& c = GetParam();
    ASSERT_TRUE(StartReader({}));
    ComSettings before;
    ASSERT_TRUE(serial_.GetCommState(before));
    std::string text = ImageText(c.end == LineEnd::Cancelled ? 1500 : 40, 6);
    if (c.end == LineEnd::Failed) {
        // A record beyond the flash: every write of it is refused, and the worker gives up.
        text = ImageText(4, 6, HexRecord(4, 0, {0x08, 0x08}) + HexRecord(0, 0, Bytes(16, 0x55)));
    }
    const std::string file = WriteImage(text);
    OnUpdateReaderMenu(serial_, host_, profile_, [&](CDownloadProgressBarDlg& dlg) {
        dlg.OnInitDialog();
        host_.fileAnswers.push_back(file);
        dlg.OnSelectUpdateFile();
        dlg.OnUpdateReader();
        if (c.end == LineEnd::Cancelled) {
            test::WaitUntil(30000, [&] {
                host_.RunPending();
                return dlg.m_progressPos >= 10 || !dlg.UpdateRunning();
            });
            ASSERT_TRUE(dlg.UpdateRunning()) << dlg.m_strStatus;
            dlg.OnCancelClose();
        }
        UpdateRun run;
        PumpUntilIdle(dlg, run);
        const char* const expected[] = {"Programming complete", kUpdateStatusCancelled, "Programming Failed"};
        EXPECT_EQ(run.finalStatus.substr(0, run.finalStatus.find('\n')), expected[static_cast<int>(c.end)]);
        // The dialog is still open: the line is the application's already.
        ComSettings after;
        ASSERT_TRUE(serial_.GetCommState(after));
        EXPECT_EQ(after, before);
        EXPECT_EQ(after.BaudRate, 38400u);
        EXPECT_TRUE(serial_.ReceiveThreadRunning());
        dlg.OnCancelClose();
        EXPECT_EQ(dlg.EndResult(), -1);
    });
    ComSettings closed;
    ASSERT_TRUE(serial_.GetCommState(closed));
    EXPECT_EQ(closed, before);
    EXPECT_TRUE(serial_.ReceiveThreadRunning());
    if (c.end == LineEnd::Complete) {
        // The main link reads the new application's answer on that line.
        ASSERT_TRUE(serial_.SendToReader("VER\r"));
        EXPECT_TRUE(serial_.WaitForReply(1000));
    }
}

INSTANTIATE_TEST_SUITE_P(Update, DialogLineBack,
                         testing::Values(LineBackCase{"AfterSuccess", LineEnd::Complete},
                                         LineBackCase{"AfterCancel", LineEnd::Cancelled},
                                         LineBackCase{"AfterFailure", LineEnd::Failed}),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace ostrel
