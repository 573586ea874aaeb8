#include "platform/port_enum.h"
#include "platform/posix/virtual_port.h"
#include "platform/ticks.h"
#include "serial/port_address.h"
#include "serial/serial_link.h"
#include "support/line_latch.h"
#include "support/pty_peer.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

namespace ostrel {
namespace {

TEST(SerialLinkTest, SendWithoutPortFailsAsNotConnected) {
    SerialLink link;
    const Status unnamed = link.SendToReader("VER\r");
    ASSERT_FALSE(unnamed);
    EXPECT_EQ(unnamed.error().code, ENOTCONN);
    link.SetPortAddress(LocalPortAddress("/nonexistent/tty"));
    const Status missing = link.SendToReader("VER\r");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ENOTCONN);
    EXPECT_EQ(missing.error().text, "/nonexistent/tty is not connected");
}

TEST(SerialLinkTest, SendWritesPrintableAsciiAsItStandsAndRefusesAnythingElse) {
    test::PtyPeer peer;
    if (!peer.Ok()) {
        GTEST_SKIP() << "no pseudo-terminal available";
    }
    SerialLink link;
    ASSERT_TRUE(link.OpenComPort(LocalPortAddress(peer.SlavePath())));
    // Each would reach the line as more than the command it looks like: U+010D's low byte is CR.
    for (const char* refused :
         {"A\u20AC\r", "AP 0000\u010DFLASH\r", "TON\rFLASH\r", "VER\x1B\r", "DL\nX\r"}) {
        const Status sent = link.SendToReader(refused);
        ASSERT_FALSE(sent) << refused;
        EXPECT_EQ(sent.error().code, EINVAL) << refused;
    }
    EXPECT_TRUE(link.SendToReader("VER ~ok\r"));
    EXPECT_EQ(peer.Read(1000, "\r"), std::string("VER ~ok\r")) << "the refused commands sent nothing";
}

TEST(SerialLinkTest, ASendToAPeerThatStoppedReadingEndsAtOneDeadline) {
    test::PtyPeer peer;
    if (!peer.Ok()) {
        GTEST_SKIP() << "no pseudo-terminal available";
    }
    SerialLink link;
    ASSERT_TRUE(link.OpenComPort(LocalPortAddress(peer.SlavePath())));
    // Far more than the terminal's buffers hold, and the peer never reads: the send fails once the
    // line has stalled, instead of waiting out the stall limit again for every byte that follows.
    const std::string command(130000, 'A');
    const uint64_t start = GetTickCount64();
    const Status sent = link.SendToReader(command);
    const uint64_t tookMs = GetTickCount64() - start;
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().code, ETIMEDOUT);
    EXPECT_LT(tookMs, 10000u) << "a stalled send must end near its stall limit, not per byte";
    // The link stays usable once the peer reads again.
    peer.Read(200);
    EXPECT_TRUE(link.SendToReader("VER\r"));
}

// Voluntary context switches (each one a wake-up after blocking) of every thread of this process but
// the calling one, from /proc.
uint64_t OtherThreadsWakeUps() {
    uint64_t total = 0;
    const std::string self = std::to_string(::gettid());
    DIR* dir = ::opendir("/proc/self/task");
    if (!dir) {
        return 0;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string tid = entry->d_name;
        if (tid == "." || tid == ".." || tid == self) {
            continue;
        }
        std::ifstream status("/proc/self/task/" + tid + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) {
                total += std::stoull(line.substr(line.find(':') + 1));
            }
        }
    }
    ::closedir(dir);
    return total;
}

// The span over which a quiet line's wake-ups are counted (ms).
constexpr unsigned kIdleSpanMs = 500;

// A quiet line costs the receive thread no wake-ups: it sleeps until bytes, a hang-up or a request
// come. (A periodic tick of 10 ms would show as some fifty wake-ups in the half second counted.)
TEST(SerialLinkTest, QuietLineLeavesTheReceiveThreadAsleep) {
    test::PtyPeer peer;
    if (!peer.Ok()) {
        GTEST_SKIP() << "no pseudo-terminal available";
    }
    test::LineLatch latch;
    SerialLink link;
    link.AddSink(latch);
    ASSERT_TRUE(link.OpenComPort(LocalPortAddress(peer.SlavePath())));
    link.StartReceiveThread();
    peer.Write("ready\r\n");
    ASSERT_TRUE(latch.WaitForLineFeeds(1));
    // Counted over a span of time by its nature: what is measured is how often the thread woke in it.
    // The one rest after the line end may fall into it; the allowance below covers that.
    const uint64_t before = OtherThreadsWakeUps();
    Sleep(kIdleSpanMs);
    const uint64_t wakeUps = OtherThreadsWakeUps() - before;
    // A few are allowed for the threads a sanitizer runtime keeps (ThreadSanitizer's background thread
    // wakes about every 100 ms); a 10 ms tick would be some fifty.
    EXPECT_LE(wakeUps, 10u);
    // Still awake to bytes, and to the stop request.
    peer.Write("next\r\n");
    ASSERT_TRUE(latch.WaitForLines(2));
    EXPECT_EQ(latch.LastLine(), "next");
    link.StopReceiveThread();
}

// The port closed and opened again under a running receive thread (as the update's hand-over does when
// the handle stops answering): the thread leaves its wait on the old descriptor and reads the new one.
TEST(SerialLinkTest, ReceiveThreadFollowsThePortReopenedUnderIt) {
    test::PtyPeer peer;
    if (!peer.Ok()) {
        GTEST_SKIP() << "no pseudo-terminal available";
    }
    test::LineLatch latch;
    SerialLink link;
    link.AddSink(latch);
    ASSERT_TRUE(link.OpenComPort(LocalPortAddress(peer.SlavePath())));
    link.StartReceiveThread();
    // A line read through the first descriptor: the thread has been waiting on it.
    peer.Write("before\r");
    ASSERT_TRUE(latch.WaitForLines(1));
    ASSERT_TRUE(link.ClosePort());
    ASSERT_TRUE(link.OpenComPort(LocalPortAddress(peer.SlavePath()))); // purged by now: what follows is kept
    peer.Write("after reopen\r\n");
    ASSERT_TRUE(latch.WaitForLines(2));
    EXPECT_EQ(latch.LastLine(), "after reopen");
    link.StopReceiveThread();
}

TEST(SerialLinkTest, StopWithoutStartReturnsAtOnce) {
    SerialLink link;
    const uint64_t start = GetTickCount64();
    link.StopReceiveThread();
    EXPECT_LT(GetTickCount64() - start, 100u);
}

TEST(SerialLinkTest, SecondOpenOfAnOpenPortFails) {
    test::PtyPeer peer;
    if (!peer.Ok()) {
        GTEST_SKIP() << "no pseudo-terminal available";
    }
    SerialLink first, second;
    ASSERT_TRUE(first.OpenComPort(LocalPortAddress(peer.SlavePath())));
    const Status refused = second.OpenComPort(LocalPortAddress(peer.SlavePath()));
    ASSERT_FALSE(refused);
    EXPECT_FALSE(refused.error().text.empty());
    ASSERT_TRUE(first.ClosePort());
    EXPECT_TRUE(second.OpenComPort(LocalPortAddress(peer.SlavePath())));
}

TEST(SerialLinkTest, RefusedLineSettingsLeaveNoPortOpen) {
    test::PtyPeer peer;
    if (!peer.Ok()) {
        GTEST_SKIP() << "no pseudo-terminal available";
    }
    SerialLink link;
    ComSettings bad;
    bad.ByteSize = 42;
    link.SetSettings(bad);
    EXPECT_FALSE(link.OpenComPort(LocalPortAddress(peer.SlavePath())));
    EXPECT_FALSE(link.IsOpen());
}

// How long a wait that must not end is given to show that it does not (ms).
constexpr int kNoReplyWithinMs = 150;

TEST(SerialLinkTest, WaitIgnoresTheLfOfThePreviousReply) {
    test::PtyPeer peer;
    if (!peer.Ok()) {
        GTEST_SKIP() << "no pseudo-terminal available";
    }
    test::LineLatch latch;
    SerialLink link;
    link.AddSink(latch);
    ASSERT_TRUE(link.OpenComPort(LocalPortAddress(peer.SlavePath())));
    link.StartReceiveThread();
    // The previous reply's CR arrives, then the command is sent, then that reply's LF comes late.
    peer.Write("old\r");
    ASSERT_TRUE(latch.WaitForLines(1));
    ASSERT_TRUE(link.SendToReader("TRT\r"));
    peer.Write("\n");
    EXPECT_FALSE(link.WaitForReply(kNoReplyWithinMs)) << "the LF of the old reply ended the wait";
    peer.Write("0009\r\n");
    const auto reply = link.WaitForReply(2000);
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, "0009");
}

TEST(SerialLinkTest, ReplyBeforeTheWaitBeganStillCounts) {
    test::PtyPeer peer;
    if (!peer.Ok()) {
        GTEST_SKIP() << "no pseudo-terminal available";
    }
    test::LineLatch latch;
    SerialLink link;
    link.AddSink(latch);
    ASSERT_TRUE(link.OpenComPort(LocalPortAddress(peer.SlavePath())));
    link.StartReceiveThread();
    ASSERT_TRUE(link.SendToReader("VER\r"));
    peer.Write("V1\r\n");
    ASSERT_TRUE(latch.WaitForLineFeeds(1)); // the line was published before its LF was taken
    const auto reply = link.WaitForReply(0);
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, "V1");
}

// The previous reply's line has been taken in, but the receive thread is still handing it to the sinks
// (a console busy with it) when the next command is written. That line was complete before the
// command went out: the wait for the command's reply must not end on it.
TEST(SerialLinkTest, ALineStillBeingHandedOnIsNoReplyToTheNextCommand) {
    test::PtyPeer peer;
    if (!peer.Ok()) {
        GTEST_SKIP() << "no pseudo-terminal available";
    }
    test::LineLatch busyConsole;
    SerialLink link;
    test::ReleaseAtEnd release(busyConsole);
    link.AddSink(busyConsole);
    ASSERT_TRUE(link.OpenComPort(LocalPortAddress(peer.SlavePath())));
    busyConsole.HoldAt(1);
    link.StartReceiveThread();
    peer.Write("old\r\n");
    ASSERT_TRUE(busyConsole.WaitUntilHeld());

    ASSERT_TRUE(link.SendToReader("VER\r"));
    busyConsole.Release();

    // The old line is published now; a wait that took it for the reply would end at once with it.
    const auto early = link.WaitForReply(kNoReplyWithinMs);
    EXPECT_FALSE(early) << "the wait ended on the line " << early.value_or("");
    peer.Write("V1\r\n");
    const auto reply = link.WaitForReply(test::kLineLatchLimitMs);
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, "V1");
}

// How often the replugged device's line is written again until the reopened link has taken it (ms).
constexpr int kRewriteEveryMs = 20;

// A USB adapter pulled and plugged back in: the device vanishes, then returns under the same name.
TEST(SerialLinkTest, VanishedPortIsReopenedByNameAndReadingResumes) {
    test::TempDir runtime;
    ::setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
    auto first = std::make_unique<test::PtyPeer>();
    if (!first->Ok()) {
        GTEST_SKIP() << "no pseudo-terminal available";
    }
    const std::string name = "ttyVTEST";
    ASSERT_TRUE(RegisterVirtualPort(name, first->SlavePath()));
    test::LineLatch latch;
    SerialLink link;
    link.AddSink(latch);
    ASSERT_TRUE(link.OpenComPort(LocalPortAddress(name)));
    link.StartReceiveThread();
    first->Write("one\r\n");
    ASSERT_TRUE(latch.WaitForLines(1));
    // Half a line, then the device goes: the half must not be glued to the first line after the reopen.
    first->Write("half");
    EXPECT_FALSE(latch.WaitForLines(2, kRewriteEveryMs));

    first->HangUp();
    test::PtyPeer second;
    ASSERT_TRUE(RegisterVirtualPort(name, second.SlavePath()));
    // Bytes written before the reopen are purged by it: the line is written again until one arrives.
    const uint64_t deadline = GetTickCount64() + test::kLineLatchLimitMs;
    do {
        second.Write("two\r\n");
    } while (!latch.WaitForLines(2, kRewriteEveryMs) && GetTickCount64() < deadline);
    EXPECT_GE(latch.Lines(), 2u);
    EXPECT_EQ(latch.LastLine(), "two");
    // The loss is counted and named with the system's cause.
    EXPECT_EQ(link.PortLosses(), 1u);
    EXPECT_EQ(link.LastLoss().message.rfind("connection to " + name + " lost: ", 0), 0u)
        << link.LastLoss().message;
    EXPECT_FALSE(link.LastLoss().text.empty());
    EXPECT_EQ(link.LastLoss().step, kStepPortLost);
    link.StopReceiveThread();
    UnregisterVirtualPort(name);
    ::unsetenv("XDG_RUNTIME_DIR");
}

} // namespace
} // namespace ostrel
