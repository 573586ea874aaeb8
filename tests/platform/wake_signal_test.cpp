#include "platform/wake_signal.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

// Every wait below is bounded, so a wait that never ends fails the test instead of hanging it.
constexpr int kBoundMs = 2000;

TEST(WakeSignalTest, SignalEndsTheWaitAndStaysSetUntilCleared) {
    WakeSignal wake;
    ASSERT_TRUE(wake.Valid());
    EXPECT_EQ(wake.Wait(0), WaitOutcome::kTimedOut);
    wake.Signal();
    EXPECT_EQ(wake.Wait(kBoundMs), WaitOutcome::kWoken);
    EXPECT_EQ(wake.Wait(kBoundMs), WaitOutcome::kWoken);
    wake.Clear();
    EXPECT_EQ(wake.Wait(0), WaitOutcome::kTimedOut);
}

} // namespace
} // namespace ostrel
