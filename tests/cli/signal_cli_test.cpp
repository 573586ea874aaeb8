// A supervisor's stop (SIGTERM), a closed SSH session (SIGHUP) and a consumer that went away (a closed
// pipe) while `ostrel` works a reader on a real pseudo-terminal: the run ends at a safe point with the
// final status, the state of the reader and the command that recovers it, its --json object and exit
// status 1; a closed pipe never kills it before the reader is safe. The printed recovery command is then
// run as printed and the reader is back in its application.
#include "support/background_process.h"
#include "support/hex_text.h"
#include "support/json_reader.h"
#include "support/run_command.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "update/bootloader_frame.h"
#include "virtual_reader.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace ostrel {
namespace {

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

using test::Background;

// 8 KiB of application image: 512 records of 16 bytes, so hundreds of blocks are still to be written
// when a stop comes after the 50th.
constexpr int kImageRecords = 512;

class SignalCliTest : public testing::Test {
  protected:
    void SetUp() override {
        if (!std::filesystem::exists(std::string(OSTREL_BIN_DIR) + "/ostrel")) {
            GTEST_SKIP() << "ostrel is not built";
        }
    }
    void StartReader(unsigned replyDelayMs = 0) {
        sim::VirtualReaderOptions options;
        options.registerPort = false;
        options.eraseTimeScale = 0;
        options.replyDelayMs = replyDelayMs;
        options.logPath = dir_.File("reader.log");
        reader_ = std::make_unique<sim::VirtualReader>(options);
        std::string error;
        if (!reader_->Start(&error)) {
            GTEST_SKIP() << "no virtual reader on a pseudo-terminal: " << error;
        }
    }
    std::string Env() const { return "XDG_CONFIG_HOME=" + dir_.Path() + " "; }
    std::string OstrelLine(const std::string& args) const {
        return Env() + OSTREL_BIN_DIR + "/ostrel --port " + reader_->PtsPath() + " " + args;
    }
    // Runs a printed recovery command as printed: only the program's path is put in front.
    test::CommandResult RunPrinted(const std::string& command) {
        EXPECT_EQ(command.rfind("ostrel ", 0), 0u) << command;
        return test::RunCommand("cd " + dir_.Path() + " && " + Env() + OSTREL_BIN_DIR + "/" + command);
    }
    static size_t Writes(const std::vector<sim::Arrival>& arrivals) {
        size_t n = 0;
        for (const auto& a : arrivals) {
            n += a.frame && (a.code == kCmdWriteText || a.code == kCmdWriteBinary);
        }
        return n;
    }
    // Waits (bounded) until what reached the reader satisfies done.
    bool WaitForArrivals(const std::function<bool(const std::vector<sim::Arrival>&)>& done) {
        return reader_->WaitForArrivals(done, test::kWaitLimitMs);
    }

    test::TempDir dir_;
    std::unique_ptr<sim::VirtualReader> reader_;
};

struct SignalCase {
    const char* name;
    int signal;
};

class FlashSignal : public SignalCliTest, public testing::WithParamInterface<SignalCase> {};

TEST_P(FlashSignal, StopsInTheBootloaderWithTheFinalStatusJsonAndAWorkingRecovery) {
    StartReader();
    const std::string image = dir_.File("big.hex");
    test::WriteFile(image, test::HexImageText(kImageRecords, 7, 1));
    Background run(OstrelLine("flash --json " + image) + " >" + dir_.File("out.json") + " 2>" +
                   dir_.File("err.txt"));
    ASSERT_TRUE(run.Running());
    ASSERT_TRUE(WaitForArrivals([](const auto& arrivals) { return Writes(arrivals) >= 50; }));
    run.Signal(GetParam().signal);
    EXPECT_EQ(run.Wait(), 1);

    const std::string err = test::ReadFile(dir_.File("err.txt"));
    EXPECT_TRUE(Contains(err, "Cancelling: the update ends after its current step...")) << err;
    EXPECT_TRUE(Contains(err, "Cancelled at ")) << err;
    EXPECT_TRUE(Contains(err, "The reader waits in its bootloader")) << err;
    const auto json = test::JsonReader::Parse(test::ReadFile(dir_.File("out.json")));
    ASSERT_TRUE(json) << test::ReadFile(dir_.File("out.json"));
    EXPECT_EQ((*json)["outcome"].text, "cancelled");
    EXPECT_EQ((*json)["exit_code"].number, 1);
    EXPECT_EQ((*json)["reader_left"].text, "bootloader");
    EXPECT_EQ((*json)["error"]["step"].type, test::JsonValue::Type::String);
    const std::string recovery = (*json)["recovery"].text;
    EXPECT_TRUE(Contains(err, "run " + recovery + " again.")) << err;
    EXPECT_EQ(reader_->Mode(), sim::ReaderMode::kBootloader);

    const auto again = RunPrinted(recovery);
    EXPECT_EQ(again.status, 0) << again.out;
    EXPECT_EQ(reader_->Mode(), sim::ReaderMode::kApplication);
}

INSTANTIATE_TEST_SUITE_P(Flash, FlashSignal,
                         testing::Values(SignalCase{"Sigterm", SIGTERM}, SignalCase{"Sighup", SIGHUP},
                                         SignalCase{"Sigint", SIGINT}),
                         [](const auto& row) { return std::string(row.param.name); });

// The progress goes into a pipe whose reader stops after one line: the update is not killed half-way
// but runs to its end; the reader has its new firmware and --json (on a file) says so.
TEST_F(SignalCliTest, ClosedPipeDuringFlashDoesNotKillTheUpdate) {
    StartReader();
    const std::string image = dir_.File("big.hex");
    test::WriteFile(image, test::HexImageText(kImageRecords, 7, 1));
    const auto r =
        test::RunCommand("{ " + OstrelLine("flash --json " + image) + " 2>&1 >" + dir_.File("out.json") +
                         "; echo $? >" + dir_.File("status") + "; } | head -n 1");
    EXPECT_EQ(test::ReadFile(dir_.File("status")), "0\n") << r.out;
    const auto json = test::JsonReader::Parse(test::ReadFile(dir_.File("out.json")));
    ASSERT_TRUE(json) << test::ReadFile(dir_.File("out.json"));
    EXPECT_EQ((*json)["outcome"].text, "complete");
    EXPECT_EQ(reader_->Mode(), sim::ReaderMode::kApplication);
}

// A stdout that is closed before the --json object is written: the update is done, the lost output is
// reported on stderr and the exit status is 1.
TEST_F(SignalCliTest, ClosedStdoutIsReportedAfterTheReaderIsSafe) {
    StartReader();
    const std::string image = dir_.File("small.hex");
    test::WriteFile(image, test::HexImageText(64, 7, 1));
    const auto r =
        test::RunCommand("{ " + OstrelLine("flash --json " + image) + " 2>" + dir_.File("err.txt") +
                         "; echo $? >" + dir_.File("status") + "; } | true");
    EXPECT_EQ(test::ReadFile(dir_.File("status")), "1\n") << r.out;
    EXPECT_TRUE(
        Contains(test::ReadFile(dir_.File("err.txt")), "cannot write to standard output: Broken pipe"))
        << test::ReadFile(dir_.File("err.txt"));
    EXPECT_EQ(reader_->Mode(), sim::ReaderMode::kApplication);
}

// setup on a slow reader, stopped by SIGTERM half-way: no command after the signal, the state and the
// command that finishes the job on stderr and in --json; that command then completes the setup.
TEST_F(SignalCliTest, SetupStoppedBySigtermSaysWhatIsLeftAndHowToFinish) {
    StartReader(100);
    Background run(OstrelLine("setup --defaults --json") + " >" + dir_.File("out.json") + " 2>" +
                   dir_.File("err.txt"));
    ASSERT_TRUE(run.Running());
    ASSERT_TRUE(WaitForArrivals([](const auto& arrivals) { return arrivals.size() >= 3; }));
    run.Signal(SIGTERM);
    EXPECT_EQ(run.Wait(), 1);
    const std::string err = test::ReadFile(dir_.File("err.txt"));
    EXPECT_TRUE(Contains(err, "Error: Stopped before ")) << err;
    EXPECT_TRUE(Contains(err, "VSAVE was not sent")) << err;
    const auto json = test::JsonReader::Parse(test::ReadFile(dir_.File("out.json")));
    ASSERT_TRUE(json) << test::ReadFile(dir_.File("out.json"));
    EXPECT_FALSE((*json)["ok"].boolean);
    EXPECT_EQ((*json)["error"]["step"].text, "setup");
    const std::string recovery = (*json)["recovery"].text;
    EXPECT_TRUE(Contains(err, "To finish, run: " + recovery)) << err;
    EXPECT_FALSE(Contains(test::ReadFile(dir_.File("reader.log")), "VSAVE"));

    const auto again = RunPrinted(recovery);
    EXPECT_EQ(again.status, 0) << again.out;
    EXPECT_TRUE(Contains(again.out, "Setup completed successfully")) << again.out;
}

} // namespace
} // namespace ostrel
