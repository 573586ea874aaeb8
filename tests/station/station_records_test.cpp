// A reader is PASS only with its record kept: a record the store and the spool both refuse fails its
// reader and the run. The closing advice repeats every option that decides where the records go, and a
// run a stop cut short says nothing of its position's failures in a row.
#include "station/failure_log.h"
#include "station/recipe_check.h"
#include "station/results_store.h"
#include "station/station_engine.h"
#include "station/station_session.h"
#include "station/station_views.h"
#include "station/store_address.h"
#include "support/run_command.h"
#include "support/station_fixture.h"
#include "support/temp_dir.h"
#include "virtual_reader.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace ostrel {
namespace {

class StationRecords : public test::StationFixture {
  protected:
    sim::VirtualReader& StartReader(const std::string& name, bool tagPresent = true) {
        sim::VirtualReaderOptions options;
        options.name = name;
        options.tagPresent = tagPresent;
        return StationFixture::StartReader(options);
    }
};

size_t Count(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

TEST_F(StationRecords, ReadersWhoseRecordsCannotBeKeptAnywhereFail) {
    if (!OstrelBuilt()) {
        GTEST_SKIP() << "ostrel is not built";
    }
    StartReader("ttySR0");
    StartReader("ttySR1");
    test::WriteFile(dir_.File("id.recipe"), "[identify]\n");
    // A server that is not there (a socket folder that does not exist), and a spool whose writes fail.
    const auto run = test::RunCommand(Ostrel("station " + dir_.File("id.recipe") +
                                             " --ports ttySR0,ttySR1 --results 'postgresql:///line?host=" +
                                             dir_.File("no-server") + "' --spool /dev/full 2>&1"));
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.out.find("0 of 2 readers passed"), std::string::npos) << run.out;
    // Each reader's line and the closing list.
    EXPECT_EQ(Count(run.out, "its record could not be written"), 4u) << run.out;
    EXPECT_NE(run.out.find("2 records could be written neither to"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("wait in the spool"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("PASS"), std::string::npos) << run.out;
}

TEST_F(StationRecords, AStoppedRunCountsNothingTowardMaxFailures) {
    StartReader("ttySR2", false); // its tag write would fail
    test::WriteFile(dir_.File("tag.recipe"),
                    "[station]\nmax-failures = 1\n[identify]\n[program-tag]\ndata = A\ntype = 4305\n");
    const auto recipe = PrepareRecipe(dir_.File("tag.recipe"));
    ASSERT_TRUE(recipe) << recipe.error().text;
    const FailureLog failures(dir_.File("failures.log"), "L3");
    ASSERT_TRUE(failures.Check());
    StationOptions options;
    options.failures = &failures;
    options.maxFailures = recipe->maxFailures;
    for (const bool whileWaiting : {false, true}) {
        options.jobs = whileWaiting ? 1 : 0;
        StationEngine engine(*recipe, options);
        if (whileWaiting) {
            engine.Add(ReaderPort{"/nonexistent/ttySR9", "", "", 8}); // takes the one job first
        }
        engine.Add(ReaderPort{"ttySR2", "", "", 7});
        engine.Stop();
        engine.Wait();
        for (const auto& record : engine.Records()) {
            EXPECT_FALSE(record.passed);
        }
        EXPECT_EQ(failures.Count("#7").value(), 0u) << whileWaiting;
    }
}

TEST_F(StationRecords, RetryRunsOnlyTheFailedReadersThatAreThereNow) {
    if (!OstrelBuilt()) {
        GTEST_SKIP() << "ostrel is not built";
    }
    StartReader("ttySR3");
    sim::VirtualReaderOptions other;
    other.name = "ttySR4";
    other.serial = "ANOTHER";
    readers_.push_back(std::make_unique<sim::VirtualReader>(other));
    ASSERT_TRUE(readers_.back()->Start());
    test::WriteFile(dir_.File("id.recipe"), "[identify]\n");
    // ttySR3 as it was; ttySR4 now another program's reader; a fixed port; a reader unplugged for good.
    std::string log;
    for (const auto& [port, serial] : std::vector<std::pair<std::string, std::string>>{
             {"ttySR3", "VR-ttySR3"}, {"ttySR4", "VR-ttySR4"}, {"/dev/ttyS0", ""}, {"ttySR5", "VR-ttySR5"}}) {
        log += "{\"port\":\"" + port + "\",\"serial\":\"" + serial + "\",\"result\":\"FAIL\"}\n";
    }
    test::WriteFile(dir_.File("line.jsonl"), log);
    const auto run = test::RunCommand(
        Ostrel("station " + dir_.File("id.recipe") + " --retry-failed " + dir_.File("line.jsonl") + " 2>&1"));
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("1 of 1 readers passed"), std::string::npos) << run.out;
    EXPECT_NE(
        run.out.find("ttySR4 leads to another device now (its serial number is ANOTHER now, the record's "
                     "reader had VR-ttySR4): not retried"),
        std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("/dev/ttyS0 is no USB or virtual port"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("ttySR5 is not there now: not retried"), std::string::npos) << run.out;
    EXPECT_TRUE(readers_.back()->ReceivedLines().empty());
}

TEST_F(StationRecords, ReadersWhoseRecordsWaitInTheSpoolPassAndTheRunSaysTheyWait) {
    if (!OstrelBuilt()) {
        GTEST_SKIP() << "ostrel is not built";
    }
    StartReader("ttySR6");
    StartReader("ttySR7");
    test::WriteFile(dir_.File("id.recipe"), "[identify]\n");
    // A server that is not there: every record goes to a spool that takes it.
    const std::string spool = dir_.File("spool.jsonl");
    const auto run = test::RunCommand(Ostrel("station " + dir_.File("id.recipe") +
                                             " --ports ttySR6,ttySR7 --results 'postgresql:///line?host=" +
                                             dir_.File("no-server") + "' --spool " + spool + " 2>&1"));
    // Not done until pushed: the run fails, its readers do not.
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_NE(run.out.find("2 of 2 readers passed"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("records wait in the spool " + spool), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("could not be written"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("could be written neither"), std::string::npos) << run.out;
    const std::string spooled = test::ReadFile(spool);
    EXPECT_EQ(Count(spooled, "\"port\":\"ttySR6\""), 1u) << spooled;
    EXPECT_EQ(Count(spooled, "\"port\":\"ttySR7\""), 1u) << spooled;
    // The next run, with a store there, takes them in before it touches a reader.
    const std::string db = dir_.File("line.sqlite");
    const auto next =
        test::RunCommand(Ostrel("station " + dir_.File("id.recipe") + " --ports ttySR6 --results " + db +
                                " --spool " + spool + " 2>&1"));
    EXPECT_EQ(next.status, 0) << next.out;
    EXPECT_NE(next.out.find("Pushed 2 spooled records into"), std::string::npos) << next.out;
    EXPECT_EQ(test::ReadFile(spool), "");
    auto store = std::move(MakeStore(ParseStoreAddress(db).value()).value());
    ASSERT_TRUE(store->Open());
    const auto rows = store->Read({});
    ASSERT_TRUE(rows) << rows.error().text;
    std::string ports;
    for (const auto& row : *rows) {
        ports += row.Get("port") + " ";
    }
    EXPECT_EQ(Count(ports, "ttySR6 "), 2u) << ports;
    EXPECT_EQ(Count(ports, "ttySR7 "), 1u) << ports;
}

TEST(StationFinish, TheCommandRepeatsEveryOptionThatDecidesWhereTheRecordsGo) {
    StationRequest request;
    request.recipe = "line 3.recipe";
    request.results = "postgresql://db.plant/line?sslmode=require";
    request.spool = "/var/spool/ostrel/l3.jsonl";
    request.station = "L3";
    request.lot = "LOT 7";
    request.operatorName = "o'brien";
    EXPECT_EQ(FinishCommand(request, {"ttyUSB0", "ttyUSB1"}),
              "ostrel station 'line 3.recipe' --ports ttyUSB0,ttyUSB1 --results "
              "'postgresql://db.plant/line?sslmode=require' --spool /var/spool/ostrel/l3.jsonl --station L3 "
              "--lot 'LOT 7' --operator 'o'\\''brien'");
    // Options not given are not made up.
    StationRequest bare;
    bare.recipe = "r.recipe";
    EXPECT_EQ(FinishCommand(bare, {"ttyUSB0"}), "ostrel station r.recipe --ports ttyUSB0");
}

} // namespace
} // namespace ostrel
