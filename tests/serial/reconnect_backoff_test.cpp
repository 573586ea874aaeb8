// The pause between attempts to open a lost port again: short at first, so a replugged adapter is found
// at once, bounded by its limit, so a server that is down for a while sees few connections.
#include "serial/reconnect_backoff.h"

#include <gtest/gtest.h>
#include <vector>

namespace ostrel {
namespace {

TEST(ReconnectBackoffTest, DoublesFromFiveMillisecondsUpToTwoSecondsAndStartsAgainAfterSuccess) {
    ReconnectBackoff backoff;
    std::vector<uint32_t> pauses;
    for (int i = 0; i < 12; ++i) {
        pauses.push_back(backoff.NextPauseMs());
    }
    EXPECT_EQ(pauses, (std::vector<uint32_t>{5, 10, 20, 40, 80, 160, 320, 640, 1280, 2000, 2000, 2000}));
    backoff.Reset();
    EXPECT_EQ(backoff.NextPauseMs(), 5u);
}

// A server down for 5 s: the attempts (one at the loss, one after each pause) stay at or under 20.
TEST(ReconnectBackoffTest, AServerDownForFiveSecondsSeesAtMostTwentyAttempts) {
    ReconnectBackoff backoff;
    uint32_t elapsedMs = 0;
    int attempts = 1;
    while (true) {
        elapsedMs += backoff.NextPauseMs();
        if (elapsedMs > 5000) {
            break;
        }
        ++attempts;
    }
    EXPECT_LE(attempts, 20);
}

} // namespace
} // namespace ostrel
