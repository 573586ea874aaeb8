#include "platform/port_enum.h"
#include "platform/ticks.h"
#include "serial/serial_link.h"
#include "support/pty_peer.h"

#include <cerrno>
#include <cstdlib>
#include <gtest/gtest.h>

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
