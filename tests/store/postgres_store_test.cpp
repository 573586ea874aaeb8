// The PostgreSQL store on a server of the tests' own: stations writing at once (each record once, every
// number drawn once, the report's yields equal to a count by hand), a server stopped mid-run (records
// spooled, then pushed: none lost, none twice), and the schema brought up from an older version.
#include "station/record_sink.h"
#include "station/results_report.h"
#include "station/results_store.h"
#include "station/stores/postgres_store.h"
#include "support/pg_server.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <map>
#include <set>
#include <thread>

namespace ostrel {
namespace {

// Every test of the suite shares one server, started once. A test that stops the server or changes
// the role's settings must leave it running and reset for the tests after it.
class PostgresStoreTest : public testing::Test {
  protected:
    // Created before the first test and deleted after the last. When the server cannot start, the
    // object still exists and holds its reason, which SetUp reads.
    static void SetUpTestSuite() { server_ = new test::PgServer(); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        // Each test is skipped with that reason, instead of failing, when the server does not run.
        if (!server_->Unavailable().empty()) {
            GTEST_SKIP() << server_->Unavailable();
        }
    }
    // Each call builds a fresh store with its own connection from the server's URI. A failed Open
    // is only a non-fatal failure, so the store is still returned.
    std::unique_ptr<ResultsStore> Open() {
        auto store = std::move(MakeStore(ParseStoreAddress(server_->Uri()).value()).value());
        EXPECT_TRUE(store->Open());
        return store;
    }
    static test::PgServer* server_;
};
test::PgServer* PostgresStoreTest::server_ = nullptr;

// The port number sets both the port name and the seconds of the time: port 3 gives "ttyVR3" at
// 07:00:13Z. Only failed rows carry a reason.
RecordRow Row(const std::string& run, const std::string& station, int port, bool passed,
              const std::string& tag) {
    StationRecord r;
    r.runId = run;
    r.station = station;
    r.port = "ttyVR" + std::to_string(port);
    r.time = "2026-12-13T07:00:" + std::to_string(10 + port) + "Z";
    r.lot = "LOT7";
    r.passed = passed;
    r.reason = passed ? "" : "the tag did not take the data";
    r.tagData = tag;
    return RowFromRecord(r);
}

TEST_F(PostgresStoreTest, FourStationsAtOnceKeepEveryRecordOnceAndDrawDistinctNumbers) {
    constexpr int kStations = 4;
    constexpr int kReaders = 16;
    std::vector<std::thread> stations;
    for (int s = 0; s < kStations; ++s) {
        stations.emplace_back([this, s] {
            auto store = Open(); // a connection of its own, as a station process has
            // kReaders / kStations * 5 = 16 / 4 * 5 = 20 records per station, 80 in all. The rule
            // i % 3 != 0 fails i = 0, 3, 6, 9, 12, 15 and 18, so seven of the twenty fail.
            for (int i = 0; i < kReaders / kStations * 5; ++i) {
                // Each number is drawn before its record is written and becomes that record's tag.
                // Distinct tags below therefore show that no number was handed out twice across
                // the four connections.
                const uint64_t n =
                    store->DrawCounter("LOT7-{counter:05}", 1, "run-c" + std::to_string(s), "p").value();
                // A failing ASSERT here returns only from this thread's lambda; the other stations
                // go on.
                ASSERT_TRUE(store->Write(Row("run-c" + std::to_string(s), "st" + std::to_string(s), i,
                                             i % 3 != 0, "LOT7-" + std::to_string(n))));
            }
        });
    }
    for (auto& t : stations) {
        t.join();
    }
    auto rows = Open()->Read({}).value();
    std::set<std::string> keys;
    std::set<std::string> tags;
    uint64_t passed = 0;
    for (const auto& row : rows) {
        // Only rows of these four runs are counted by hand, since the shared database may also
        // hold rows written by the other tests.
        if (row.Get("run_id").rfind("run-c", 0) != 0) {
            continue;
        }
        // Within one run each i gives its own port, so 4 runs × 20 ports make 80 keys when every
        // record is kept once.
        keys.insert(row.Get("run_id") + row.Get("port"));
        tags.insert(row.Get("tag_data"));
        passed += row.Get("result") == "PASS" ? 1 : 0;
    }
    EXPECT_EQ(keys.size(), 80u);
    EXPECT_EQ(tags.size(), 80u);
    EXPECT_EQ(FirstBrokenLink(rows), "");
    // The database's grouping by station, filtered on lot LOT7, must agree with the hand count of
    // passes. Each of its four station rows holds 20 records.
    const Report report = Open()->Summarise(RecordFilter{"LOT7", "", "", "", ""}, {"station"}).value();
    EXPECT_EQ(report.passed, passed);
    ASSERT_EQ(report.groups[0].rows.size(), 4u);
    for (const auto& station : report.groups[0].rows) {
        EXPECT_EQ(station.passed + station.failed, 20u) << station.key;
    }
}

// Commits 0–9 reach the store, 10–19 meet a stopped server and go to the spool, and 20–29 reach
// the restarted server. That makes exactly 10 spooled.
TEST_F(PostgresStoreTest, AServerStoppedMidRunLosesNothingAndDoublesNothing) {
    const test::TempDir dir;
    auto store = Open();
    RecordSink sink(store.get(), dir.File("spool.jsonl"));
    size_t spooled = 0;
    for (int i = 0; i < 30; ++i) {
        if (i == 10) {
            ASSERT_TRUE(server_->Stop());
        }
        if (i == 20) {
            ASSERT_TRUE(server_->Start());
        }
        // Commit succeeds in both cases; `spooled` tells whether the row went to the file rather
        // than the store.
        const auto kept = sink.Commit(Row("run-stop", "stop", i, true, ""));
        ASSERT_TRUE(kept);
        spooled += kept->spooled ? 1 : 0;
    }
    EXPECT_EQ(spooled, 10u);
    // Pushed twice (a station and `ostrel results push` at once): each record once.
    ASSERT_TRUE(sink.Push());
    // A second sink on the same spool file pushes again. Nothing it finds may be written a second
    // time, so the count below stays 30.
    ASSERT_TRUE(RecordSink(store.get(), dir.File("spool.jsonl")).Push());
    // Only this test's rows, which carry "stop", are read: 10 direct, 10 spooled then pushed, and
    // 10 after the restart.
    const auto rows = store->Read(RecordFilter{"", "stop", "", "", ""}).value();
    EXPECT_EQ(rows.size(), 30u);
    EXPECT_EQ(FirstBrokenLink(rows), "");
}

TEST_F(PostgresStoreTest, BringsAnOlderSchemaUpToDate) {
    for (const size_t version : {1u, 2u}) {
        // For each older version, a new schema is put first on ostrel's search_path. The old
        // tables are then built there, apart from the tables the other tests use, and Open must
        // bring them up to date.
        const std::string schema = "old" + std::to_string(version);
        ASSERT_EQ(
            std::system(("/usr/lib/postgresql/15/bin/psql -q '" + server_->Uri() + "' -c 'CREATE SCHEMA " +
                         schema + "' -c 'ALTER ROLE ostrel SET search_path = " + schema + "'")
                            .c_str()),
            0);
        ASSERT_TRUE(MakeOlderPostgresSchema(server_->Uri(), version));
        auto store = Open();
        ASSERT_TRUE(store->Write(Row("run-old", "old", 1, true, "")));
        // The counter for pattern "p" is new in this schema, so it starts at the given 7.
        EXPECT_EQ(store->DrawCounter("p", 7, "run-old", "ttyVR1").value(), 7u) << version;
        EXPECT_EQ(FirstBrokenLink(store->Read({}).value()), "") << version;
        const Report report = store->Summarise({}, {"station", "day"}).value();
        // Grouping in SQL must give the same CSV as grouping the rows read back in memory.
        EXPECT_EQ(ReportCsv(report), ReportCsv(MakeReport(store->Read({}).value(), {"station", "day"})));
        EXPECT_EQ(report.records, 1u) << version;
    }
    // The role's search_path is reset so that later connections use the default schema again. The
    // old schemas stay in the database.
    ASSERT_EQ(std::system(("/usr/lib/postgresql/15/bin/psql -q '" + server_->Uri() +
                           "' -c 'ALTER ROLE ostrel RESET search_path'")
                              .c_str()),
              0);
}

} // namespace
} // namespace ostrel
