// The bootloader link on a real pseudo-terminal: frames leave as built, replies are recognised by the
// receive thread however the reads cut them, and the wait reports what the bootloader said.
#include "platform/ticks.h"
#include "serial/port_address.h"
#include "serial/serial_link.h"
#include "support/pty_peer.h"
#include "update/bootloader_link.h"

#include <cerrno>
#include <gtest/gtest.h>

namespace ostrel {
namespace {

// Turns a byte vector into a string so it can be compared with what the peer reads and writes.
std::string Str(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Starts the link's own download read thread, not the serial link's receive thread. The lambda
// asks the serial link for its port each time the link needs it.
class BootloaderLinkTest : public testing::Test {
  protected:
    void SetUp() override {
        if (!peer_.Ok()) {
            GTEST_SKIP() << "no pseudo-terminal available";
        }
        ASSERT_TRUE(serial_.OpenComPort(LocalPortAddress(peer_.SlavePath())));
        link_.StartDownloadReadThread();
    }

    test::PtyPeer peer_;
    SerialLink serial_;
    BootloaderLink link_{[this] { return serial_.Port(); }};
};

TEST_F(BootloaderLinkTest, ConnectAnsweredInPiecesIsAck) {
    ASSERT_TRUE(link_.SendBootloaderCommand(kCmdConnect).ok());
    // Reads up to the end byte 0x03, so the whole frame is compared once it has arrived.
    EXPECT_EQ(peer_.Read(1000, "\x03"), Str({0x02, 0x01, 0x06, 0x06, 0x03}));
    peer_.Write("\x02\x01");
    // The pause lets the receive thread take the first two bytes on their own, so the reply
    // reaches the assembler in two pieces.
    Sleep(20);
    peer_.Write("\x06\x06\x03");
    EXPECT_EQ(link_.WaitForBootloaderReply(1000), BootloaderReply::Ack);
}

TEST_F(BootloaderLinkTest, IdentifyDataCarriesTheText) {
    ASSERT_TRUE(link_.SendBootloaderCommand(kCmdIdentify).ok());
    EXPECT_EQ(peer_.Read(1000, "\x03"), Str({0x02, 0x01, 0xAC, 0xAC, 0x03}));
    peer_.Write(
        Str(*BuildFrame(kReplyData, {'S', 'T', 'M', '3', '2', 'F', '4', '0', '1', '-', 'B', 'F', 'H'})));
    EXPECT_EQ(link_.WaitForBootloaderReply(1000), BootloaderReply::Data);
    EXPECT_EQ(link_.IdentificationText(), "STM32F401-BFH");
}

TEST_F(BootloaderLinkTest, BadChecksumTimesOut) {
    ASSERT_TRUE(link_.SendBootloaderCommand(kCmdConnect).ok());
    peer_.Read(1000, "\x03");
    // 0x07 is not the XOR of 0x06, so no reply is recorded and the wait ends by timing out rather
    // than with any other result.
    peer_.Write(Str({0x02, 0x01, 0x06, 0x07, 0x03}));
    EXPECT_EQ(link_.WaitForBootloaderReply(300), BootloaderReply::Timeout);
}

TEST_F(BootloaderLinkTest, SendDropsAReplyThatArrivedBeforeIt) {
    // A late ACK to an earlier frame must not answer the next one.
    peer_.Write(Str({0x02, 0x01, 0x06, 0x06, 0x03}));
    // Gives the unasked-for ACK time to reach the link before the send, which has to discard it.
    Sleep(50);
    ASSERT_TRUE(link_.SendBootloaderCommand(kCmdConnect).ok());
    EXPECT_EQ(link_.WaitForBootloaderReply(200), BootloaderReply::Timeout);
}

// With no port, bytes are fed straight into the link. The NACK is reported first even though it
// arrived second, then the ACK, and then nothing is left.
TEST(BootloaderLink, NackWinsOverAck) {
    BootloaderLink link([] { return nullptr; });
    const Frame nack = BuildCommandFrame(kReplyNack);
    const Frame ack = BuildCommandFrame(kReplyAck);
    link.HandleDownloadBytes(ack.data(), ack.size());
    link.HandleDownloadBytes(nack.data(), nack.size());
    EXPECT_EQ(link.WaitForBootloaderReply(100), BootloaderReply::Nack);
    EXPECT_EQ(link.WaitForBootloaderReply(100), BootloaderReply::Ack);
    EXPECT_EQ(link.WaitForBootloaderReply(50), BootloaderReply::Timeout);
}

// When the port getter returns nullptr, the send fails with ENODEV instead of writing.
TEST(BootloaderLink, SendWithoutPortFails) {
    BootloaderLink link([] { return nullptr; });
    const Status sent = link.SendBootloaderCommand(kCmdConnect);
    ASSERT_FALSE(sent.ok());
    EXPECT_EQ(sent.error().code, ENODEV);
}

} // namespace
} // namespace ostrel
