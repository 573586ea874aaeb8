#include "cli/cli_host.h"
#include "platform/ticks.h"

#include <gtest/gtest.h>
#include <thread>

namespace ostrel::cli {
namespace {

// Far longer than any of these waits should take: a wait that lasted this long was never woken.
constexpr int kNeverMs = 60000;
// A wait that ended before this had been woken; one that slept out kNeverMs had not.
constexpr uint64_t kWokenWithinMs = kNeverMs / 2;

TEST(CliHostTest, WorkPostedFromAnotherThreadWakesTheWaitAndRunsOnIt) {
    CliHost host;
    bool ran = false;
    const std::thread::id waiting = std::this_thread::get_id();
    std::thread::id ranOn;
    std::thread poster;
    const uint64_t start = GetTickCount64();
    host.RunUntil(
        [&] {
            if (!poster.joinable()) {
                // Started from inside RunUntil: the work is posted while it runs, before or after it
                // blocks, and either way must end the wait at once.
                poster = std::thread([&] {
                    host.Post([&] {
                        ran = true;
                        ranOn = std::this_thread::get_id();
                    });
                });
            }
            return ran;
        },
        kNeverMs);
    const uint64_t tookMs = GetTickCount64() - start;
    poster.join();
    EXPECT_TRUE(ran);
    EXPECT_EQ(ranOn, waiting);
    EXPECT_LT(tookMs, kWokenWithinMs) << "posted work must wake the wait, not wait for its time-out";
}

TEST(CliHostTest, TimersKeepFiringWhileNothingIsPosted) {
    CliHost host;
    int fired = 0;
    host.SetTimer(1, 10, [&] { ++fired; });
    const uint64_t start = GetTickCount64();
    host.RunUntil([&] { return fired >= 3; }, kNeverMs);
    const uint64_t tookMs = GetTickCount64() - start;
    EXPECT_GE(fired, 3);
    EXPECT_LT(tookMs, kWokenWithinMs) << "a due timer must wake the wait";
}

} // namespace
} // namespace ostrel::cli
