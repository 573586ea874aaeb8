#include "platform/wake_signal.h"
#include "support/pty_peer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace ostrel {
namespace {

// Every wait below is bounded, so a wait that never ends fails the test instead of hanging it.
constexpr int kBoundMs = 2000;

TEST(WakeSignalTest, SignalEndsTheWaitAndStaysSetUntilCleared) {
    WakeSignal wake;
    ASSERT_TRUE(wake.Valid());
    EXPECT_EQ(wake.WaitForInputOrWake(-1, 0), WaitOutcome::kTimedOut);
    wake.Signal();
    EXPECT_EQ(wake.WaitForInputOrWake(-1, kBoundMs), WaitOutcome::kWoken);
    EXPECT_EQ(wake.WaitForInputOrWake(-1, kBoundMs), WaitOutcome::kWoken);
    wake.Clear();
    EXPECT_EQ(wake.WaitForInputOrWake(-1, 0), WaitOutcome::kTimedOut);
}

TEST(WakeSignalTest, ReportsInputFirstAndAHangUpOfTheDescriptor) {
    test::PtyPeer peer;
    if (!peer.Ok()) {
        GTEST_SKIP() << "no pseudo-terminal available";
    }
    const int fd = ::open(peer.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    WakeSignal wake;
    EXPECT_EQ(wake.WaitForInputOrWake(fd, 0), WaitOutcome::kTimedOut);
    peer.Write("x");
    wake.Signal();
    EXPECT_EQ(wake.WaitForInputOrWake(fd, kBoundMs), WaitOutcome::kInput);
    char c = 0;
    ASSERT_EQ(::read(fd, &c, 1), 1);
    wake.Clear();
    peer.HangUp();
    EXPECT_EQ(wake.WaitForInputOrWake(fd, kBoundMs), WaitOutcome::kHangUp);
    ::close(fd);
}

} // namespace
} // namespace ostrel
