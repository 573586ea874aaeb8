// `ostrel` and its standard streams as scripts and supervisors meet them: a closed stdout is a failure
// (exit 1) and never takes a port's or a socket's place; a stdout nobody reads does not hold a stop; a
// --log FIFO nobody reads does not hold the run; `monitor --count` prints exactly that many lines however
// the lines arrive; a port name with a control character is shown escaped.
#include "support/background_process.h"
#include "support/pty_peer.h"
#include "support/run_command.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "virtual_reader.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace ostrel {
namespace {

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

size_t LineCount(const std::string& text) {
    size_t n = 0;
    for (const char c : text) {
        n += c == '\n';
    }
    return n;
}

class StandardStreamsCliTest : public testing::Test {
  protected:
    void SetUp() override {
        if (!std::filesystem::exists(std::string(OSTREL_BIN_DIR) + "/ostrel")) {
            GTEST_SKIP() << "ostrel is not built";
        }
    }
    void StartReader(double tagReadsPerSecond, const std::string& dbPath = {}, unsigned replyDelayMs = 0) {
        sim::VirtualReaderOptions options;
        options.registerPort = false;
        options.tagReadsPerSecond = tagReadsPerSecond;
        options.dbPath = dbPath;
        options.replyDelayMs = replyDelayMs;
        reader_ = std::make_unique<sim::VirtualReader>(options);
        std::string error;
        if (!reader_->Start(&error)) {
            GTEST_SKIP() << "no virtual reader on a pseudo-terminal: " << error;
        }
    }
    std::string OstrelLine(const std::string& port, const std::string& args, bool quiet = true) const {
        return "XDG_CONFIG_HOME='" + dir_.Path() + "' XDG_RUNTIME_DIR='" + dir_.Path() + "' '" +
               OSTREL_BIN_DIR + "/ostrel' --port '" + port + "' " + (quiet ? "-q " : "") + args;
    }
    // Runs ostrel on the virtual reader with args (redirections included), stderr into err.txt, under a
    // limit of 60 s so that a hang fails the test instead of holding the suite.
    test::CommandResult Ostrel(const std::string& args) {
        return test::RunCommand("cd '" + dir_.Path() + "' && timeout -s KILL 60 sh -c \"" +
                                OstrelLine(reader_->PtsPath(), args) + " 2>err.txt\"");
    }
    std::string Err() const { return test::ReadFile(dir_.File("err.txt")); }
    // Waits (bounded) until done() holds.
    static bool WaitUntil(const std::function<bool()>& done, int limitS = 30) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(limitS);
        while (!done() && std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return done();
    }

    test::TempDir dir_;
    std::unique_ptr<sim::VirtualReader> reader_;
};

// A closed stdout: what the command prints is lost, so it fails, says so, and never hands the number
// of stdout to anything it opens.
TEST_F(StandardStreamsCliTest, AClosedStdoutIsAFailureWithExitOne) {
    StartReader(0);
    if (IsSkipped()) {
        return;
    }
    const auto send = Ostrel("send VER >&-");
    EXPECT_EQ(send.status, 1) << Err();
    EXPECT_TRUE(Contains(Err(), "cannot write to standard output: Bad file descriptor")) << Err();
    EXPECT_EQ(reader_->ReceivedLines(), std::vector<std::string>{"VER"});
}

TEST_F(StandardStreamsCliTest, AMonitorWithAClosedStdoutEndsByItselfWithExitOne) {
    StartReader(1000);
    if (IsSkipped()) {
        return;
    }
    const auto monitor = Ostrel("monitor --duration 3 >&-");
    EXPECT_EQ(monitor.status, 1) << Err();
    EXPECT_TRUE(Contains(Err(), "cannot write the monitor's output: Bad file descriptor")) << Err();
}

TEST_F(StandardStreamsCliTest, ALongJsonListingOnAClosedStdoutDoesNotHang) {
    std::string records;
    for (int i = 1; i <= 3000; ++i) {
        records += std::to_string(i) + ",27609810005" + std::to_string(1000 + i % 9000) +
                   ",37.5,12.12.2026,09:22:07\n";
    }
    test::WriteFile(dir_.File("db.txt"), records);
    StartReader(0, dir_.File("db.txt"));
    if (IsSkipped()) {
        return;
    }
    const auto read = Ostrel("db read --json --quiet-ms 500 >&-");
    EXPECT_EQ(read.status, 1) << Err();
    EXPECT_TRUE(Contains(Err(), "cannot write to standard output")) << Err();
}

// `| head -1`: the watch ends once its reader has gone, and says that lines went undelivered.
TEST_F(StandardStreamsCliTest, AMonitorWhoseReaderWentAwayEndsWithExitOne) {
    StartReader(100);
    if (IsSkipped()) {
        return;
    }
    test::RunCommand("cd '" + dir_.Path() + "' && (" + OstrelLine(reader_->PtsPath(), "monitor --no-time") +
                     " 2>err.txt; echo $? >status.txt) | head -1 >first.txt");
    EXPECT_EQ(test::ReadFile(dir_.File("status.txt")), "1\n") << Err();
    EXPECT_EQ(LineCount(test::ReadFile(dir_.File("first.txt"))), 1u);
    EXPECT_TRUE(Contains(Err(), "Broken pipe")) << Err();
}

// A stdout nobody reads (a full pipe): SIGTERM still ends the watch at once, with the exit status of a
// stop.
TEST_F(StandardStreamsCliTest, SigtermEndsAMonitorBlockedOnAFullPipe) {
    StartReader(1000);
    if (IsSkipped()) {
        return;
    }
    const std::string fifo = dir_.File("out.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK); // held open, never read
    ASSERT_GE(reader, 0);
    test::Background monitor(OstrelLine(reader_->PtsPath(), "monitor --no-time") + " >'" + fifo + "' 2>'" +
                             dir_.File("err.txt") + "'");
    ASSERT_TRUE(monitor.Running());
    const int capacity = ::fcntl(reader, F_GETPIPE_SZ);
    ASSERT_TRUE(WaitUntil([&] {
        int queued = 0;
        return ::ioctl(reader, FIONREAD, &queued) == 0 && queued >= capacity - 4096;
    })) << "the pipe never filled";
    const auto start = std::chrono::steady_clock::now();
    monitor.Signal(SIGTERM);
    const int status = monitor.Wait();
    const auto tookMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count();
    ::close(reader);
    EXPECT_EQ(status, 0) << Err();
    // A stop waits for no reader of the output; far under this even on a loaded machine.
    EXPECT_LT(tookMs, 5000) << Err();
}

// A FIFO nobody reads as --log would block open() for ever; a folder is no log either.
TEST_F(StandardStreamsCliTest, ALogThatIsNoFileIsRefusedWithoutWaiting) {
    StartReader(0);
    if (IsSkipped()) {
        return;
    }
    ASSERT_EQ(::mkfifo(dir_.File("log.fifo").c_str(), 0600), 0);
    const auto fifo = Ostrel("--log log.fifo send VER");
    EXPECT_EQ(fifo.status, 2) << Err();
    EXPECT_TRUE(Contains(Err(), "no reader on the FIFO")) << Err();
    std::filesystem::create_directory(dir_.File("logs"));
    const auto folder = Ostrel("--log logs send VER");
    EXPECT_EQ(folder.status, 2) << Err();
    EXPECT_TRUE(reader_->ReceivedLines().empty());
}

// Ten lines in one write reach the monitor at once: --count 5 prints five of them, not six.
TEST_F(StandardStreamsCliTest, MonitorCountIsExactWhenManyLinesArriveInOneWrite) {
    test::PtyPeer peer;
    if (!peer.Ok()) {
        GTEST_SKIP() << "no pseudo-terminal available";
    }
    test::Background monitor(OstrelLine(peer.SlavePath(), "monitor --count 5 --no-time", false) + " >'" +
                             dir_.File("out.txt") + "' 2>'" + dir_.File("err.txt") + "'");
    ASSERT_TRUE(monitor.Running());
    // The watch says it has begun once its port is open.
    ASSERT_TRUE(WaitUntil([&] { return Contains(Err(), "monitoring"); })) << Err();
    std::string lines;
    for (int i = 1; i <= 10; ++i) {
        lines += "9990000000000" + std::to_string(10 + i) + "\r\n";
    }
    peer.Write(lines);
    EXPECT_EQ(monitor.Wait(), 0) << Err();
    EXPECT_EQ(test::ReadFile(dir_.File("out.txt")),
              "999000000000011\n999000000000012\n999000000000013\n999000000000014\n999000000000015\n");
}

// An ESC in a port name would reach the terminal as the start of a command sequence.
TEST_F(StandardStreamsCliTest, APortNameWithAControlCharacterIsShownEscaped) {
    const auto run =
        test::RunCommand("cd '" + dir_.Path() + "' && " + OstrelLine("/dev/tty\x1b[2Jx", "send VER"));
    EXPECT_NE(run.status, 0);
    EXPECT_FALSE(Contains(run.out, "\x1b")) << run.out;
    EXPECT_TRUE(Contains(run.out, "Failed to open /dev/tty\\x1B[2Jx")) << run.out;
}

// A setup that read its settings from standard input and was stopped: the command that finishes it
// needs that input again, and says so.
TEST_F(StandardStreamsCliTest, ARecoveryThatReadsStandardInputSaysToPipeItAgain) {
    StartReader(0, {}, 100);
    if (IsSkipped()) {
        return;
    }
    test::WriteFile(dir_.File("line.ini"), "[settings]\nton=05\n");
    test::Background run(OstrelLine(reader_->PtsPath(), "setup --settings -") + " <'" +
                         dir_.File("line.ini") + "' 2>'" + dir_.File("err.txt") + "'");
    ASSERT_TRUE(run.Running());
    ASSERT_TRUE(reader_->WaitForArrivals([](const auto& arrivals) { return arrivals.size() >= 3; },
                                         test::kWaitLimitMs));
    run.Signal(SIGTERM);
    EXPECT_EQ(run.Wait(), 1);
    EXPECT_TRUE(Contains(Err(),
                         "setup --settings - It reads standard input (\"-\"): pipe the same input into it "
                         "again."))
        << Err();
}

} // namespace
} // namespace ostrel
