// The system's station clock: a pause whose deadline has passed returns at once, and a stop asked from
// another thread ends a long pause early and says so. A record's second is written in UTC.
#include "station/station_clock.h"
#include "support/wait.h"

#include <gtest/gtest.h>
#include <thread>

namespace ostrel {
namespace {

TEST(SystemStationClock, APauseEndsAtItsDeadlineOrEarlyWhenTheStopIsAsked) {
    StationClock& clock = SystemStationClock();
    StopRequest stop;
    EXPECT_TRUE(clock.PauseUntil(clock.NowMs(), stop));
    EXPECT_TRUE(clock.PauseFor(1, stop));
    // Longer than any limit of the suite: only the stop can end it in time.
    std::thread asker([&] { stop.Request(); });
    EXPECT_FALSE(clock.PauseFor(10 * test::kWaitLimitMs, stop));
    asker.join();
    EXPECT_FALSE(clock.PauseUntil(clock.NowMs(), stop)) << "a pause after the stop must say it was stopped";
}

TEST(SystemStationClock, ARecordsSecondIsWrittenInUtc) {
    EXPECT_EQ(UtcSecondText(0), "1970-01-01T00:00:00Z");
    EXPECT_EQ(UtcSecondText(1'800'000'000'250), "2027-01-15T08:00:00Z");
    EXPECT_EQ(UtcSecondText(1'800'000'000'999), "2027-01-15T08:00:00Z");
    const int64_t now = SystemStationClock().UtcMs();
    EXPECT_GT(now, 1'700'000'000'000); // the calendar, not a count since boot
}

} // namespace
} // namespace ostrel
