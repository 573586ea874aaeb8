// Line assembly through the real receive thread: a pty peer sends bytes, the link hands the lines to
// its sinks and to a waiting operation.
#include "app/console_log.h"
#include "serial/port_address.h"
#include "serial/serial_link.h"
#include "support/line_latch.h"
#include "support/pty_peer.h"

#include <atomic>
#include <gtest/gtest.h>

namespace ostrel {
namespace {

class LineAssemblyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!peer.Ok()) {
            GTEST_SKIP() << "no pseudo-terminal available";
        }
        const Status opened = link.OpenComPort(LocalPortAddress(peer.SlavePath()));
        ASSERT_TRUE(opened) << opened.error().text;
        console.SetChangeCallback([this] { updates++; });
        link.AddSink(console);
        link.AddSink(latch); // after the console: what the latch has seen, the console holds
        link.StartReceiveThread();
    }

    void TearDown() override {
        link.StopReceiveThread();
        link.RemoveSink(latch);
        link.RemoveSink(console);
    }

    // Sends bytes (ending in CR LF) from the reader's side and waits until their line and its LF have
    // reached the sinks.
    void Receive(const std::string& bytes) {
        const uint64_t lines = latch.Lines() + 1;
        peer.Write(bytes);
        ASSERT_TRUE(latch.WaitForLines(lines)) << "line did not end";
        ASSERT_TRUE(latch.WaitForLineFeeds(lines)) << "LF did not come";
    }

    test::LineLatch latch; // outlives the link that calls it
    test::PtyPeer peer;
    SerialLink link;
    ConsoleLog console;
    std::atomic<int> updates{0};
};

TEST_F(LineAssemblyTest, CrLfLineReachesTheLinkAndItsSinks) {
    Receive("ACK\r\n");
    EXPECT_EQ(link.LastLine(), "ACK");
    EXPECT_EQ(console.ReceiveText(), "ACK\r\n");
    EXPECT_EQ(console.ReceiveByteProtocol(), "41434B0D0A");
    EXPECT_GE(updates.load(), 2); // one at the CR, one at the LF
}

TEST_F(LineAssemblyTest, TheConsoleHoldsTheReplyWhenTheWaiterWakes) {
    ASSERT_TRUE(link.SendToReader("VER\r"));
    peer.Write("V1 #\r\n");
    const auto reply = link.WaitForReply(2000);
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, "V1 #");
    // Operations read the console right after the wait (the setup's error check): the line is there.
    EXPECT_EQ(console.ReceiveText(), "V1 #\r\n");
}

TEST_F(LineAssemblyTest, ARemovedSinkSeesNoFurtherLines) {
    Receive("one\r\n");
    link.RemoveSink(console);
    Receive("two\r\n");
    EXPECT_EQ(link.LastLine(), "two");
    EXPECT_EQ(console.ReceiveText(), "one\r\n");
    link.AddSink(console); // TearDown removes it again
}

TEST_F(LineAssemblyTest, LineOverLimitKeepsItsFirstCharacters) {
    Receive(std::string(300, 'x') + "\r\n");
    EXPECT_EQ(link.LastLine(), std::string(kMaxLineLength, 'x'));
    Receive("next\r\n");
    EXPECT_EQ(link.LastLine(), "next");
}

} // namespace
} // namespace ostrel
