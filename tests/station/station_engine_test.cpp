// The engine's records of readers it never started (Ctrl-C while they waited for a job): they carry the
// run's fields and a start and end time like every other record, and the reader is not touched. A port
// run again within the second its last run started in waits for the next second (on the engine's clock),
// so that a store never takes the two runs for one.
#include "station/recipe_check.h"
#include "station/station_engine.h"
#include "support/manual_station_clock.h"
#include "support/station_fixture.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

TEST(StationEngine, ReadersStoppedBeforeTheirTurnGetWholeRecords) {
    PreparedRecipe recipe;
    recipe.fullPath = "/r/line.recipe";
    recipe.sha256 = "abc";
    recipe.steps.push_back(PreparedStep{});
    StationOptions options;
    options.jobs = 1;
    options.run.runId = "R1";
    options.run.station = "st3";
    StationEngine engine(recipe, options);
    engine.Stop();
    // Ports that do not exist: a reader that was started would fail to open, not be "cancelled".
    engine.Add(ReaderPort{"/nonexistent/ttyX1", "", "S1"});
    engine.Add(ReaderPort{"/nonexistent/ttyX2", "", "S2"});
    engine.Wait();
    const auto records = engine.Records();
    ASSERT_EQ(records.size(), 2u);
    for (const auto& record : records) {
        EXPECT_EQ(record.reason, "cancelled");
        EXPECT_FALSE(record.time.empty());
        EXPECT_EQ(record.end, record.time);
        EXPECT_EQ(record.runId, "R1");
        EXPECT_EQ(record.station, "st3");
        EXPECT_EQ(record.recipeSha256, "abc");
        EXPECT_TRUE(record.steps.empty());
    }
}

class EngineClock : public test::StationFixture {};

TEST_F(EngineClock, APortRunAgainInTheSecondOfItsLastRunWaitsForTheNextSecond) {
    StartReader("ttyEC0");
    StartReader("ttyEC1");
    test::WriteFile(dir_.File("id.recipe"), "[identify]\n");
    const auto recipe = PrepareRecipe(dir_.File("id.recipe"));
    ASSERT_TRUE(recipe) << recipe.error().text;
    test::ManualStationClock clock; // 250 ms into a second
    StationOptions options;
    options.clock = &clock;
    StationEngine engine(*recipe, options);
    engine.Add(ReaderPort{"ttyEC0", "", ""});
    ASSERT_TRUE(engine.WaitFor(test::kWaitLimitMs));
    // Another port starts in the same second at once; the same port again waits.
    engine.Add(ReaderPort{"ttyEC1", "", ""});
    ASSERT_TRUE(engine.WaitFor(test::kWaitLimitMs));
    engine.Add(ReaderPort{"ttyEC0", "", ""});
    ASSERT_TRUE(clock.WaitForPauses(1));
    clock.Advance(700); // still the same second: it waits on
    EXPECT_EQ(engine.Snapshot().back().phase, ReaderView::Phase::Waiting);
    clock.Advance(50); // the next second
    ASSERT_TRUE(engine.WaitFor(test::kWaitLimitMs));
    const auto records = engine.Records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].time, UtcSecondText(1'800'000'000'250));
    EXPECT_EQ(records[1].time, records[0].time);
    EXPECT_EQ(records[2].time, UtcSecondText(1'800'000'001'000));
    for (const auto& record : records) {
        EXPECT_TRUE(record.passed) << record.port << ": " << record.reason;
    }
}

} // namespace
} // namespace ostrel
