// `ostrel flash` refuses what it cannot use before the reader is told to start its bootloader: a missing
// file, a directory, a binary file, a lower-case HEX file, overlapping records, and a reader whose reply to
// VER names the other processor. Each exits 1 with its reason, and the virtual reader's own log shows that
// neither "FLASH" nor any frame reached it. A failure after "FLASH" says that the reader waits in its
// bootloader and how to finish; Ctrl-C ends with the final status.
#include "support/background_process.h"
#include "support/hex_text.h"
#include "support/pty_peer.h"
#include "support/run_command.h"
#include "support/wait.h"
#include "update/bootloader_frame.h"
#include "virtual_reader.h"

#include <atomic>
#include <cctype>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace ostrel {
namespace {

using Bytes = std::vector<uint8_t>;

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class FlashCliTest : public testing::Test {
  protected:
    void SetUp() override {
        if (!std::filesystem::exists(std::string(OSTREL_BIN_DIR) + "/ostrel")) {
            GTEST_SKIP() << "ostrel is not built";
        }
    }
    bool StartReader(sim::Cpu cpu, bool startInBootloader = false) {
        sim::VirtualReaderOptions options;
        options.registerPort = false;
        options.eraseTimeScale = 0;
        options.cpu = cpu;
        options.startInBootloader = startInBootloader;
        options.logPath = dir_.File("reader.log");
        reader_ = std::make_unique<sim::VirtualReader>(options);
        std::string error;
        if (!reader_->Start(&error)) {
            ADD_FAILURE() << "virtual reader: " << error;
            return false;
        }
        return true;
    }
    // The command line of ostrel with a private profile, on the virtual reader's port.
    std::string OstrelLine(const std::string& args) const {
        return "XDG_CONFIG_HOME=" + dir_.Path() + " " + OSTREL_BIN_DIR + "/ostrel --port " +
               reader_->PtsPath() + " " + args;
    }
    test::CommandResult Ostrel(const std::string& args) { return test::RunCommand(OstrelLine(args)); }
    std::string File(const std::string& name, const std::string& content) {
        const std::string path = dir_.File(name);
        test::WriteFile(path, content);
        return path;
    }
    // The virtual reader's log lines that record something it received.
    std::vector<std::string> Received() const {
        std::vector<std::string> lines;
        const std::string log = test::ReadFile(dir_.File("reader.log"));
        size_t at = 0;
        while (at < log.size()) {
            size_t end = log.find('\n', at);
            if (end == std::string::npos) {
                end = log.size();
            }
            const std::string line = log.substr(at, end - at);
            if (Contains(line, " RX ")) {
                lines.push_back(line);
            }
            at = end + 1;
        }
        return lines;
    }

    test::TempDir dir_;
    std::unique_ptr<sim::VirtualReader> reader_;
};

// A good application image, and the same with the second data record in lower case.
std::string GoodImage() {
    return test::HexImageText(6, 0xA1, 3);
}
std::string LowerCaseImage() {
    std::string text = GoodImage();
    const size_t second = text.find(":100010");
    for (size_t i = second; text[i] != '\n'; ++i) {
        text[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
    }
    return text;
}

struct RefusalCase {
    const char* name;
    sim::Cpu cpu;       // the reader's processor (its VER names it)
    const char* target; // --target
    enum { Missing, Directory, Binary, LowerCase, Overlap, Good } file;
    std::string reason;   // printed after "Error: "; PATH stands for the file
    bool askedForVersion; // the application heard the probe and "VER" (and nothing else)
};

class FlashRefusal : public FlashCliTest, public testing::WithParamInterface<RefusalCase> {};

TEST_P(FlashRefusal, ExitsOneWithTheReasonAndTheReaderHearsNoFlashAndNoFrame) {
    const RefusalCase& c = GetParam();
    ASSERT_TRUE(StartReader(c.cpu));
    std::string path = dir_.File("missing.hex");
    switch (c.file) {
    case RefusalCase::Missing:
        break;
    case RefusalCase::Directory:
        path = dir_.Path();
        break;
    case RefusalCase::Binary:
        path = File("firmware.bin", std::string("\x7F"
                                                "ELF\x02\x01\x01\0\0\0\0\0:\x10\xFF\xFE",
                                                16));
        break;
    case RefusalCase::LowerCase:
        path = File("lower.hex", LowerCaseImage());
        break;
    case RefusalCase::Overlap:
        // The extra record at 0x08010018 writes over the second and third.
        path =
            File("overlap.hex", test::HexImageText(6, 0xA1, 3, test::HexRecord(0, 0x0018, Bytes(16, 0x55))));
        break;
    case RefusalCase::Good:
        path = File("good.hex", GoodImage());
        break;
    }
    const auto r = Ostrel("flash --target " + std::string(c.target) + " " + path);
    EXPECT_EQ(r.status, 1) << r.out;
    std::string reason = c.reason;
    if (const size_t at = reason.find("PATH"); at != std::string::npos) {
        reason.replace(at, 4, path);
    }
    EXPECT_TRUE(Contains(r.out, "Error: " + reason)) << r.out;
    EXPECT_FALSE(Contains(r.out, "Handing the reader")) << r.out;
    EXPECT_FALSE(Contains(r.out, "bootloader and runs no application")) << r.out;

    // The reader's own record: no FLASH, no frame; at most the probe and VER.
    const auto received = Received();
    for (const auto& line : received) {
        EXPECT_FALSE(Contains(line, "line \"FLASH")) << line;
        EXPECT_FALSE(Contains(line, " frame ")) << line;
    }
    if (c.askedForVersion) {
        ASSERT_EQ(received.size(), 2u);
        EXPECT_TRUE(Contains(received[0], "RX 19200 line \"\"")) << received[0];
        EXPECT_TRUE(Contains(received[1], "RX 19200 line \"VER\"")) << received[1];
    } else {
        EXPECT_TRUE(received.empty()) << received.front();
    }
    // It runs its application on and answers as before.
    EXPECT_EQ(reader_->Mode(), sim::ReaderMode::kApplication);
    const auto ver = Ostrel("send VER");
    EXPECT_EQ(ver.status, 0) << ver.out;
    EXPECT_TRUE(Contains(ver.out, "OSTREL LF READER FW 3.12")) << ver.out;
}

constexpr sim::Cpu F401 = sim::Cpu::Stm32F401;
constexpr sim::Cpu L452 = sim::Cpu::Stm32L452;

INSTANTIATE_TEST_SUITE_P(
    Flash, FlashRefusal,
    testing::Values(
        RefusalCase{"MissingFile", F401, "STM32F401", RefusalCase::Missing,
                    "Can't open download file PATH: No such file or directory", false},
        RefusalCase{"Directory", F401, "STM32F401", RefusalCase::Directory,
                    "Can't open download file PATH: Is a directory", false},
        RefusalCase{"BinaryFile", F401, "STM32F401", RefusalCase::Binary,
                    "The firmware file cannot be used: format error at line 1", false},
        RefusalCase{"LowerCaseHex", F401, "STM32F401", RefusalCase::LowerCase,
                    "The firmware file cannot be used: format error at line 3", false},
        RefusalCase{"OverlappingRecords", F401, "STM32F401", RefusalCase::Overlap,
                    "The firmware file cannot be used: overlapping blocks (flash written twice) at line 8",
                    false},
        RefusalCase{
            "VerNamesF401ForL452", F401, "STM32L452", RefusalCase::Good,
            "Wrong target selected ! The reader's answer to VER names another processor than STM32L452: "
            "OSTREL LF READER FW 3.12 STM32F401 IMAGE ",
            true},
        RefusalCase{
            "VerNamesL452ForF401", L452, "STM32F401", RefusalCase::Good,
            "Wrong target selected ! The reader's answer to VER names another processor than STM32F401: "
            "OSTREL LF READER FW 3.12 STM32L452 IMAGE ",
            true}),
    [](const auto& row) { return std::string(row.param.name); });

// A reader whose application takes "FLASH" but whose bootloader never answers: the failure says where the
// reader is and what finishes the update.
TEST_F(FlashCliTest, FailureAfterFlashSaysTheReaderWaitsInItsBootloader) {
    test::PtyPeer peer;
    if (!peer.Ok()) {
        GTEST_SKIP() << "no pseudo-terminal available";
    }
    std::atomic<bool> stop{false};
    std::thread application([&] {
        std::string line;
        bool flashed = false;
        while (!stop) {
            for (char c : peer.Read(20)) {
                if (flashed || c != '\r') {
                    line += c;
                    continue;
                }
                peer.Write(line == "VER" ? "OSTREL 2.1 STM32F401\r\n" : "OK\r\n");
                flashed = line == "FLASH";
                line.clear();
            }
        }
    });
    const std::string path = File("good.hex", GoodImage());
    const auto r = test::RunCommand("XDG_CONFIG_HOME=" + dir_.Path() + " " + OSTREL_BIN_DIR +
                                    "/ostrel --port " + peer.SlavePath() + " flash " + path);
    stop = true;
    application.join();
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Contains(r.out, "Handing the reader on " + peer.SlavePath() + " over to its bootloader..."))
        << r.out;
    EXPECT_TRUE(Contains(r.out, "Error: Failed connect to reader!")) << r.out;
    EXPECT_TRUE(Contains(r.out, "The reader waits in its bootloader and runs no application until an update "
                                "completes: run ostrel --port " +
                                    peer.SlavePath() + " flash " + path + " again."))
        << r.out;
}

// A reader whose VER names no processor hands over to a bootloader of the other processor: the refusal
// leaves it in its bootloader, and the printed command names the bootloader's processor, so that it
// succeeds as printed.
TEST_F(FlashCliTest, WrongProcessorRecoveryCommandSucceedsAsPrinted) {
    sim::VirtualReaderOptions options;
    options.registerPort = false;
    options.eraseTimeScale = 0;
    options.cpu = L452;
    options.answers["VER"] = "OSTREL LF READER";
    reader_ = std::make_unique<sim::VirtualReader>(options);
    ASSERT_TRUE(reader_->Start());
    const std::string path = File("good.hex", GoodImage());
    const auto refused = Ostrel("flash " + path);
    EXPECT_EQ(refused.status, 1) << refused.out;
    EXPECT_EQ(reader_->Mode(), sim::ReaderMode::kBootloader);
    const std::string lead = "runs no application until an update completes: run ";
    const size_t from = refused.out.find(lead);
    ASSERT_NE(from, std::string::npos) << refused.out;
    const size_t start = from + lead.size();
    const std::string printed = refused.out.substr(start, refused.out.find(" again", start) - start);
    EXPECT_NE(printed.find("--target STM32L452"), std::string::npos) << printed;

    const auto again =
        test::RunCommand("XDG_CONFIG_HOME=" + dir_.Path() + " " + OSTREL_BIN_DIR + "/" + printed);
    EXPECT_EQ(again.status, 0) << again.out;
    EXPECT_EQ(reader_->Mode(), sim::ReaderMode::kApplication);
}

using test::Background;

TEST_F(FlashCliTest, CtrlCWhileWritingEndsWithTheFinalStatusAndTheWayOn) {
    ASSERT_TRUE(StartReader(F401));
    // 512 blocks: hundreds are still to be written when Ctrl-C comes after the 50th.
    const std::string path = File("big.hex", test::HexImageText(512, 7, 1));
    const std::string out = dir_.File("out.txt");
    Background run(OstrelLine("flash " + path) + " >" + out + " 2>&1");
    ASSERT_TRUE(run.Running());
    // Wait until blocks are being written.
    ASSERT_TRUE(reader_->WaitForArrivals(
        [](const std::vector<sim::Arrival>& arrivals) {
            size_t n = 0;
            for (const auto& a : arrivals) {
                n += a.frame && (a.code == kCmdWriteText || a.code == kCmdWriteBinary);
            }
            return n >= 50;
        },
        test::kWaitLimitMs));
    run.Interrupt();
    EXPECT_EQ(run.Wait(), 1);
    const std::string text = test::ReadFile(out);
    EXPECT_TRUE(Contains(text, "Cancelling: the update ends after its current step...")) << text;
    EXPECT_TRUE(Contains(text, "Cancelled at ")) << text;
    EXPECT_TRUE(Contains(text, "(Programming target...).")) << text;
    EXPECT_TRUE(Contains(text, "The reader waits in its bootloader")) << text;
    EXPECT_TRUE(Contains(text, "flash " + path + " again.")) << text;
    EXPECT_EQ(reader_->Mode(), sim::ReaderMode::kBootloader);

    // And that finishes it.
    const auto again = Ostrel("flash " + path);
    EXPECT_EQ(again.status, 0) << again.out;
    EXPECT_EQ(reader_->Mode(), sim::ReaderMode::kApplication);
}

TEST_F(FlashCliTest, CtrlCDuringTheHandOverBeforeFlashLeavesTheApplication) {
    // The reader answers slowly, so that Ctrl-C comes while the probes are still out.
    sim::VirtualReaderOptions options;
    options.registerPort = false;
    options.replyDelayMs = 150;
    options.logPath = dir_.File("reader.log");
    reader_ = std::make_unique<sim::VirtualReader>(options);
    ASSERT_TRUE(reader_->Start());
    const std::string path = File("good.hex", GoodImage());
    const std::string out = dir_.File("out.txt");
    Background run(OstrelLine("flash " + path) + " >" + out + " 2>&1");
    ASSERT_TRUE(run.Running());
    ASSERT_TRUE(reader_->WaitForArrivals([](const auto& arrivals) { return !arrivals.empty(); },
                                         test::kWaitLimitMs)); // the first probe has reached the reader
    run.Interrupt();
    EXPECT_EQ(run.Wait(), 1);
    const std::string text = test::ReadFile(out);
    EXPECT_TRUE(Contains(text, "Cancelled.")) << text;
    EXPECT_TRUE(Contains(text, "The reader was not told to start its bootloader.")) << text;
    for (const auto& line : Received()) {
        EXPECT_FALSE(Contains(line, "FLASH")) << line;
        EXPECT_FALSE(Contains(line, " frame ")) << line;
    }
    EXPECT_EQ(reader_->Mode(), sim::ReaderMode::kApplication);
}

} // namespace
} // namespace ostrel
