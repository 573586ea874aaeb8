// Line assembly through the real receive thread: a pty peer sends bytes, the link assembles lines.
#include <gtest/gtest.h>

#include <atomic>

#include "platform/ticks.h"
#include "serial/serial_link.h"
#include "support/pty_peer.h"

namespace ostrel {
namespace {

class LineAssemblyTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!peer.Ok()) {
            GTEST_SKIP() << "no pseudo-terminal available";
        }
        ASSERT_TRUE(link.OpenComPort(peer.SlavePath())) << link.LastErrorText();
        link.SetReceiveUpdateCallback([this] { updates++; });
        link.StartReceiveThread();
    }

    // Sends bytes from the reader's side and waits until `lines` more lines have ended, plus a margin
    // for a trailing LF.
    void Receive(const std::string& bytes, uint64_t lines = 1) {
        const uint64_t target = link.LineCount() + lines;
        peer.Write(bytes);
        const uint64_t end = GetTickCount64() + 3000;
        while (link.LineCount() < target && GetTickCount64() < end) {
            Sleep(1);
        }
        ASSERT_GE(link.LineCount(), target) << "line did not end";
        Sleep(20);
    }

    test::PtyPeer peer;
    SerialLink link;
    std::atomic<int> updates{0};
};

TEST_F(LineAssemblyTest, CrLfLineFillsAllTexts) {
    Receive("ACK\r\n");
    EXPECT_EQ(link.ReplyText(), "ACK\r\n");
    EXPECT_EQ(link.ReceiveText(), "ACK\r\n");
    EXPECT_EQ(link.ReceiveByteProtocol(), "41434B0D0A");
    EXPECT_TRUE(link.EndOfReplyEvent().IsSet());
    EXPECT_GE(updates.load(), 2); // one at the CR, one at the LF
}

TEST_F(LineAssemblyTest, PausedDisplayKeepsReplyButNotReceiveText) {
    Receive("first\r\n");
    link.SetDisplayPaused(true);
    Receive("OK\r\n");
    EXPECT_EQ(link.ReplyText(), "OK\r");
    EXPECT_EQ(link.ReceiveText(), "first\r\n");
    // A new line clears the byte protocol; while paused only the LF is added.
    EXPECT_EQ(link.ReceiveByteProtocol(), "0A");
    EXPECT_TRUE(link.EndOfReplyEvent().IsSet());
}

TEST_F(LineAssemblyTest, ControlByteOrHighByteDiscardsPartialLine) {
    Receive(std::string("AB\x07") + "CD\r\n");
    EXPECT_EQ(link.ReplyText(), "CD\r\n");
    Receive(std::string("XY\xE4") + "Z\r\n");
    EXPECT_EQ(link.ReplyText(), "Z\r\n");
}

TEST_F(LineAssemblyTest, EmptyLineStillEndsAReply) {
    Receive("\r\n");
    EXPECT_EQ(link.ReplyText(), "\r\n");
    EXPECT_EQ(link.ReceiveText(), "\r\n");
}

TEST_F(LineAssemblyTest, LineOverLimitKeepsItsFirstCharacters) {
    const std::string longLine(300, 'x');
    Receive(longLine + "\r\n");
    EXPECT_EQ(link.ReplyText(), std::string(kMaxLineLength, 'x') + "\r\n");
    Receive("next\r\n");
    EXPECT_EQ(link.ReplyText(), "next\r\n");
}

TEST_F(LineAssemblyTest, ReceiveTextIsTrimmedAtItsFront) {
    link.SetReceiveText(std::string(7650, 'a'));
    const std::string line = std::string(38, 'b'); // 40 characters with CR LF
    Receive(line + "\r\n");
    const std::string text = link.ReceiveText();
    EXPECT_EQ(text.size(), 7650u);
    EXPECT_EQ(text.substr(text.size() - 40), line + "\r\n");
}

// With "Log Processing Time" on, the prefix is trimmed along with its line, so the window's text stays
// bounded however long the logging runs.
TEST_F(LineAssemblyTest, ProcessingTimePrefixIsTrimmedWithItsLine) {
    link.SetLogProcessingTime(true);
    link.SetTickSource([] { return 1037u; });
    link.SetSendStartTime(1000);
    link.SetReceiveText(std::string(7650, 'a'));
    Receive(std::string(38, 'b') + "\r\n");
    std::string text = link.ReceiveText();
    EXPECT_EQ(link.ProcessingTimeText(), "   37 ms");
    EXPECT_EQ(text.size(), 7650u);
    EXPECT_EQ(text.substr(text.size() - 51), "   37 ms : " + std::string(38, 'b') + "\r\n");
    for (int i = 0; i < 5; ++i) {
        Receive(std::string(38, 'c') + "\r\n");
    }
    EXPECT_LE(link.ReceiveText().size(), kReceiveTextLimit);
}

TEST_F(LineAssemblyTest, WrappedTickCountGivesZeroMilliseconds) {
    link.SetTickSource([] { return 5u; });
    link.SetSendStartTime(0xFFFFFFF0u);
    Receive("OK\r\n");
    EXPECT_EQ(link.ProcessingTimeText(), "    0 ms");
}

TEST_F(LineAssemblyTest, CrOnlyReplyStillEndsInCrLf) {
    Receive("OK\r");
    EXPECT_EQ(link.ReplyText(), "OK\r\n");
}

} // namespace
} // namespace ostrel
