// A port run again within the second its last run started in waits for the next second (on the engine's
// clock), so that a store never takes the two runs for one; another port starts at once.
#include "station/recipe_check.h"
#include "station/station_engine.h"
#include "support/manual_station_clock.h"
#include "support/station_fixture.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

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
