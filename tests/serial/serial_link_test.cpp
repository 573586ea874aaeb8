#include "platform/port_enum.h"
#include "platform/posix/virtual_port.h"
#include "platform/ticks.h"
#include "serial/serial_link.h"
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

TEST(SerialLinkTest, SendWithoutPortFailsAsNoDevice) {
    SerialLink link;
    const Status unnamed = link.SendToReader("VER\r");
    ASSERT_FALSE(unnamed);
    EXPECT_EQ(unnamed.error().code, ENODEV);
    link.SetPortName("/nonexistent/tty");
    const Status missing = link.SendToReader("VER\r");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ENODEV);
}

TEST(SerialLinkTest, SendWritesTheLowByteOfEachCharacter) {
    test::PtyPeer peer;
    if (!peer.Ok()) {
        GTEST_SKIP() << "no pseudo-terminal available";
    }
    SerialLink link;
    ASSERT_TRUE(link.OpenComPort(peer.SlavePath()));
    // U+20AC (euro sign) goes as its low byte 0xAC; U+00E4 as 0xE4.
    EXPECT_TRUE(link.SendToReader("A\u20AC\u00E4\r"));
    EXPECT_EQ(peer.Read(1000, "\r"), std::string("A\xAC\xE4\r"));
}

TEST(SerialLinkTest, ASendToAPeerThatStoppedReadingEndsAtOneDeadline) {
    test::PtyPeer peer;
    if (!peer.Ok()) {
        GTEST_SKIP() << "no pseudo-terminal available";
    }
    SerialLink link;
    ASSERT_TRUE(link.OpenComPort(peer.SlavePath()));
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

// A quiet line costs the receive thread no wake-ups: it sleeps until bytes, a hang-up or a request
// come. (A periodic tick of 10 ms would show as some fifty wake-ups in the half second counted.)
TEST(SerialLinkTest, QuietLineLeavesTheReceiveThreadAsleep) {
    test::PtyPeer peer;
    if (!peer.Ok()) {
        GTEST_SKIP() << "no pseudo-terminal available";
    }
    SerialLink link;
    ASSERT_TRUE(link.OpenComPort(peer.SlavePath()));
    link.StartReceiveThread();
    peer.Write("ready\r\n");
    const uint64_t deadline = GetTickCount64() + 3000;
    while (link.LineCount() < 1 && GetTickCount64() < deadline) {
        Sleep(1);
    }
    ASSERT_EQ(link.LineCount(), 1u);
    Sleep(100); // the pause after the line end and the LF are over
    const uint64_t before = OtherThreadsWakeUps();
    Sleep(500);
    const uint64_t wakeUps = OtherThreadsWakeUps() - before;
    // A few are allowed for the threads a sanitizer runtime keeps (ThreadSanitizer's background thread
    // wakes about every 100 ms); a 10 ms tick would be some fifty.
    EXPECT_LE(wakeUps, 10u);
    // Still awake to bytes, and to the stop request.
    peer.Write("next\r\n");
    while (link.LineCount() < 2 && GetTickCount64() < deadline + 3000) {
        Sleep(1);
    }
    EXPECT_EQ(link.LastLine(), "next");
    EXPECT_TRUE(link.StopReceiveThread());
}

// The port closed and opened again under a running receive thread (as the update's hand-over does when
// the handle stops answering): the thread leaves its wait on the old descriptor and reads the new one.
TEST(SerialLinkTest, ReceiveThreadFollowsThePortReopenedUnderIt) {
    test::PtyPeer peer;
    if (!peer.Ok()) {
        GTEST_SKIP() << "no pseudo-terminal available";
    }
    SerialLink link;
    ASSERT_TRUE(link.OpenComPort(peer.SlavePath()));
    link.StartReceiveThread();
    Sleep(50); // the thread waits on the first descriptor now
    ASSERT_TRUE(link.ClosePort());
    ASSERT_TRUE(link.OpenComPort(peer.SlavePath()));
    Sleep(50);
    peer.Write("after reopen\r\n");
    const uint64_t deadline = GetTickCount64() + 3000;
    while (link.LineCount() < 1 && GetTickCount64() < deadline) {
        Sleep(1);
    }
    EXPECT_EQ(link.LastLine(), "after reopen");
    EXPECT_TRUE(link.StopReceiveThread());
}

TEST(SerialLinkTest, StopWithoutStartReturnsAtOnce) {
    SerialLink link;
    const uint64_t start = GetTickCount64();
    EXPECT_TRUE(link.StopReceiveThread());
    EXPECT_LT(GetTickCount64() - start, 100u);
}

TEST(SerialLinkTest, SecondOpenOfAnOpenPortFails) {
    test::PtyPeer peer;
    if (!peer.Ok()) {
        GTEST_SKIP() << "no pseudo-terminal available";
    }
    SerialLink first, second;
    ASSERT_TRUE(first.OpenComPort(peer.SlavePath()));
    const Status refused = second.OpenComPort(peer.SlavePath());
    ASSERT_FALSE(refused);
    EXPECT_FALSE(refused.error().text.empty());
    ASSERT_TRUE(first.ClosePort());
    EXPECT_TRUE(second.OpenComPort(peer.SlavePath()));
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
    EXPECT_FALSE(link.OpenComPort(peer.SlavePath()));
    EXPECT_FALSE(link.IsOpen());
}

TEST(SerialLinkTest, WaitIgnoresTheLfOfThePreviousReply) {
    test::PtyPeer peer;
    if (!peer.Ok()) {
        GTEST_SKIP() << "no pseudo-terminal available";
    }
    SerialLink link;
    ASSERT_TRUE(link.OpenComPort(peer.SlavePath()));
    link.StartReceiveThread();
    // The previous reply's CR arrives, then the command is sent, then that reply's LF comes late.
    peer.Write("old\r");
    while (link.LineCount() < 1) {
        Sleep(1);
    }
    ASSERT_TRUE(link.SendToReader("TRT\r"));
    peer.Write("\n");
    EXPECT_FALSE(link.WaitForReply(150)) << "the LF of the old reply ended the wait";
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
    SerialLink link;
    ASSERT_TRUE(link.OpenComPort(peer.SlavePath()));
    link.StartReceiveThread();
    ASSERT_TRUE(link.SendToReader("VER\r"));
    peer.Write("V1\r\n");
    Sleep(100);
    EXPECT_TRUE(link.WaitForReply(0));
}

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
    SerialLink link;
    ASSERT_TRUE(link.OpenComPort(name));
    link.StartReceiveThread();
    first->Write("one\r\n");
    const uint64_t deadline = GetTickCount64() + 3000;
    while (link.LineCount() < 1 && GetTickCount64() < deadline) {
        Sleep(1);
    }
    ASSERT_EQ(link.LineCount(), 1u);

    first->HangUp();
    Sleep(50); // the loop now retries every few milliseconds
    test::PtyPeer second;
    ASSERT_TRUE(RegisterVirtualPort(name, second.SlavePath()));
    second.Write("two\r\n");
    while (link.LineCount() < 2 && GetTickCount64() < deadline + 3000) {
        Sleep(5);
        if (link.LineCount() < 2) {
            second.Write("two\r\n"); // bytes written before the reopen may have been purged
        }
    }
    EXPECT_GE(link.LineCount(), 2u);
    EXPECT_EQ(link.LastLine(), "two");
    link.StopReceiveThread();
    UnregisterVirtualPort(name);
    ::unsetenv("XDG_RUNTIME_DIR");
}

} // namespace
} // namespace ostrel
