// The engine's records of readers it never started (Ctrl-C while they waited for a job): they carry the
// run's fields and a start and end time like every other record, and the reader is not touched.
#include "station/station_engine.h"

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

} // namespace
} // namespace ostrel
