// The window's traffic log: both directions appended in the shared form, a file that cannot be used
// refused at the start, and a write that fails stopping the log and saying so.
#include "app/traffic_log.h"
#include "support/pty_peer.h"
#include "support/wait.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <thread>

namespace ostrel {
namespace {

using std::chrono::milliseconds;
using std::chrono::system_clock;

const system_clock::time_point kWhen{milliseconds(1797140857123)}; // 2026-12-13 05:47:37.123 UTC

TEST(TrafficLogTest, AppendsBothDirectionsAndKeepsEarlierRuns) {
    test::TempDir dir;
    const std::string path = dir.File("traffic.log");
    test::WriteFile(path, "earlier\n");
    TrafficLog log;
    log.SetClock([] { return kWhen; });
    log.Sent("nothing yet\r"); // before the start: not logged
    ASSERT_TRUE(log.Start(path));
    EXPECT_TRUE(log.Running());
    EXPECT_EQ(log.Path(), path);
    log.Sent("VER\r");
    log.OnLineCompleted("OSTREL V1.2");
    log.Stop();
    EXPECT_FALSE(log.Running());
    EXPECT_EQ(log.Path(), "");
    log.OnLineCompleted("after the stop");
    EXPECT_EQ(test::ReadFile(path), "earlier\n"
                                    "2026-12-13 05:47:37.123 >> VER\n"
                                    "2026-12-13 05:47:37.123 << OSTREL V1.2\n");
}

TEST(TrafficLogTest, AFileThatCannotBeUsedIsRefused) {
    test::TempDir dir;
    TrafficLog log;
    const Status directory = log.Start(dir.Path());
    ASSERT_FALSE(directory);
    EXPECT_EQ(directory.error().code, EISDIR);
    EXPECT_NE(directory.error().text.find(dir.Path()), std::string::npos) << directory.error().text;
    const Status missingDir = log.Start(dir.File("no/such/dir.log"));
    ASSERT_FALSE(missingDir);
    EXPECT_EQ(missingDir.error().code, ENOENT);
    EXPECT_FALSE(log.Running());
}

// The log's run against a disk that refuses the write (here: the process's file size limit): 0 when
// the log stopped itself once and said why, naming the file.
int LogIntoAFullFile(const std::string& path) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit small{};
    small.rlim_cur = small.rlim_max = 64;
    ::setrlimit(RLIMIT_FSIZE, &small);
    TrafficLog log;
    test::Signal failures;
    std::string why;
    log.SetFailureCallback([&](const Error& error) {
        why = error.text;
        failures.Raise();
    });
    if (!log.Start(path)) {
        return 3;
    }
    for (int i = 0; i < 20; ++i) {
        log.OnLineCompleted("a reply line that soon passes the limit");
    }
    failures.WaitFor(1);
    const bool stopped = !log.Running() && log.Path().empty();
    log.Stop();
    return failures.Count() == 1 && stopped && why.find(path) == 0 ? 0 : 1;
}

// A failed write stops the log and says so; the thread that queued the lines is never held up. Run in
// a child process, whose file size limit changes nothing else.
TEST(TrafficLogDeathTest, AFailedWriteStopsTheLogAndSaysWhy) {
    test::TempDir dir;
    const std::string path = dir.File("full.log");
    EXPECT_EXIT(std::_Exit(LogIntoAFullFile(path)), ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace ostrel
