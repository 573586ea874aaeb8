#include "platform/local_serial_port.h"
#include "platform/serial_port.h"
#include "support/pty_peer.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

// Every wait below is bounded, so a wait that never ends fails the test instead of hanging it.
constexpr int kBoundMs = 2000;

TEST(SerialPortWaitTest, ReportsInputBeforeTheWakeSignalAndAHangUpOfThePort) {
    test::PtyPeer peer;
    if (!peer.Ok()) {
        GTEST_SKIP() << "no pseudo-terminal available";
    }
    auto port = LocalSerialPort::Open(peer.SlavePath());
    ASSERT_TRUE(port) << port.error().text;
    WakeSignal wake;
    EXPECT_EQ((*port)->WaitForInputOrWake(wake, 0), WaitOutcome::kTimedOut);
    peer.Write("x");
    wake.Signal();
    EXPECT_EQ((*port)->WaitForInputOrWake(wake, kBoundMs), WaitOutcome::kInput);
    uint8_t c = 0;
    auto read = (*port)->Read(&c, 1);
    ASSERT_TRUE(read);
    ASSERT_EQ(*read, 1u);
    wake.Clear();
    peer.HangUp();
    EXPECT_EQ((*port)->WaitForInputOrWake(wake, kBoundMs), WaitOutcome::kHangUp);
}

} // namespace
} // namespace ostrel
