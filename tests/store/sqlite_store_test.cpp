// The SQLite store and the file stores on real files: records kept once and unchanged, the chain that
// names a hand edit, numbers never handed out twice, the schema brought up from an older version, and
// the spool that keeps what a store could not take.
#include "station/file_store.h"
#include "station/record_sink.h"
#include "station/results_report.h"
#include "station/results_store.h"
#include "station/stores/sqlite_store.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <set>
#include <sqlite3.h>
#include <thread>

namespace ostrel {
namespace {

// Host, run, station, lot, operator, image CRC, duration and position are fixed; only the port,
// start time, result and serial vary. A failure's reason holds a comma and quotes, which the CSV
// store has to quote.
StationRecord Sample(const std::string& port, const std::string& start, bool passed,
                     const std::string& serial) {
    StationRecord r;
    r.time = start;
    r.end = start;
    r.host = "h1";
    r.port = port;
    r.serial = serial;
    r.runId = "run-1";
    r.station = "st1";
    r.lot = "LOT7";
    r.operatorName = "ann";
    r.passed = passed;
    r.reason = passed ? "" : "Programming Failed, \"quoted\"";
    r.steps = {{StepKind::Identify, true, 120, {}}, {StepKind::Flash, passed, 5230, {}}};
    r.imageCrc = 0x332EA2C3;
    r.durationMs = 5350;
    r.position = 3;
    return r;
}

// A failed Open is reported with the address but does not stop the test. The store is still
// returned, so a later call on it fails in that test.
std::unique_ptr<ResultsStore> Open(const std::string& text) {
    auto store = std::move(MakeStore(ParseStoreAddress(text).value()).value());
    EXPECT_TRUE(store->Open()) << text;
    return store;
}

// Each file store writes the very bytes the results log would: the CSV header plus one row, or one
// JSON line.
TEST(FileStore, WritesTheResultsLogsOwnBytes) {
    const test::TempDir dir;
    for (const char* name : {"line.jsonl", "line.csv"}) {
        auto store = Open(dir.File(name));
        const StationRecord record = Sample("ttyVR0", "2026-12-13T07:02:03Z", false, "S1");
        ASSERT_TRUE(store->Write(RowFromRecord(record)));
        ASSERT_TRUE(store->Write(RowFromRecord(record))); // pushed twice: kept once
        const bool csv = std::string(name).ends_with(".csv");
        // The file holds a single copy, which shows that the second write was dropped.
        EXPECT_EQ(test::ReadFile(dir.File(name)),
                  csv ? ResultsCsvHeader() + ResultsCsvRow(record) : ResultsJsonLine(record));
        ASSERT_EQ(store->Read({}).value().size(), 1u);
    }
}

TEST(SqliteStore, KeepsEachRecordOnceAndChainsThem) {
    const test::TempDir dir;
    const std::string path = dir.File("line.sqlite");
    auto store = Open(path);
    std::vector<RecordRow> written;
    for (int i = 0; i < 4; ++i) {
        // Ports ttyVR0..ttyVR3 start at 07:00..07:03 with serials S0..S3. Only i == 2 fails.
        written.push_back(
            RowFromRecord(Sample("ttyVR" + std::to_string(i), "2026-12-13T07:0" + std::to_string(i) + ":00Z",
                                 i != 2, "S" + std::to_string(i))));
        ASSERT_TRUE(store->Write(written.back()));
    }
    ASSERT_TRUE(store->Write(written[1])); // a spool pushed again
    const auto rows = store->Read({}).value();
    ASSERT_EQ(rows.size(), 4u);
    for (size_t i = 0; i < rows.size(); ++i) {
        // Rows come back in write order and unchanged, compared through their JSON lines.
        EXPECT_EQ(RowJsonLine(rows[i]), RowJsonLine(written[i])) << i;
    }
    EXPECT_EQ(FirstBrokenLink(rows), "");
    // The serial "S2" matches only the third, failed record.
    EXPECT_EQ(store->Read(RecordFilter{"", "", "S2", "", ""}).value().size(), 1u);
    // The database's own grouping gives the report the records give.
    const std::vector<std::string> by = {"lot", "image", "station", "position", "operator", "day", "hour"};
    // The grouping Summarise does in the database must equal MakeReport over the same rows, for
    // all seven groupings at once.
    EXPECT_EQ(ReportJson(store->Summarise({}, by).value()), ReportJson(MakeReport(rows, by)));

    // A hand edit of the third record: the chain names it.
    sqlite3* db = nullptr;
    // The table is changed directly through SQLite, bypassing the store, as a hand edit would.
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "UPDATE records SET result = 'PASS' WHERE port = 'ttyVR2'", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    // The edited record was chained before the change. The first broken link therefore names it as
    // record 3, counted from 1, along with its port.
    const std::string broken = FirstBrokenLink(store->Read({}).value());
    EXPECT_NE(broken.find("record 3 "), std::string::npos) << broken;
    EXPECT_NE(broken.find("ttyVR2"), std::string::npos) << broken;
}

// Two stores open the same file, as two stations would. One draws its numbers on a thread while
// the main thread draws at the same time.
TEST(SqliteStore, TwoStationsOnOneFileNeverDrawTheSameNumber) {
    const test::TempDir dir;
    const std::string path = dir.File("line.sqlite");
    auto first = Open(path);
    auto second = Open(path);
    std::vector<uint64_t> a;
    std::vector<uint64_t> b;
    std::thread one([&] {
        for (int i = 0; i < 50; ++i) {
            a.push_back(first->DrawCounter("LOT7-{counter:05}", 1, "r1", "ttyVR0").value());
        }
    });
    for (int i = 0; i < 50; ++i) {
        b.push_back(second->DrawCounter("LOT7-{counter:05}", 1, "r2", "ttyVR1").value());
    }
    one.join();
    // 100 distinct values from 100 draws means no number was drawn twice. The smallest value is
    // the given start, 1.
    std::set<uint64_t> all(a.begin(), a.end());
    all.insert(b.begin(), b.end());
    EXPECT_EQ(all.size(), 100u);
    EXPECT_EQ(*all.begin(), 1u);
    // Another pattern counts on its own; a new run goes on where the last one stopped.
    EXPECT_EQ(first->DrawCounter("other", 100, "r3", "ttyVR0").value(), 100u);
    // After 100 draws of this pattern, a new store on the file goes on at 101. The start of 1 is
    // below the counter, so it is ignored.
    EXPECT_EQ(Open(path)->DrawCounter("LOT7-{counter:05}", 1, "r4", "ttyVR0").value(), 101u);
}

TEST(SqliteStore, BringsAnOlderSchemaUpToDate) {
    for (const size_t version : {1u, 2u}) {
        const test::TempDir dir;
        const std::string path = dir.File("old.sqlite");
        // Each version gets a fresh file holding the older tables; Open must bring them up to date
        // before the write and draw below.
        ASSERT_TRUE(MakeOlderSqliteSchema(path, version));
        auto store = Open(path);
        ASSERT_TRUE(store->Write(RowFromRecord(Sample("ttyVR0", "2026-12-13T07:00:00Z", true, "S"))));
        EXPECT_EQ(store->DrawCounter("p", 1, "r", "ttyVR0").value(), 1u) << version;
        EXPECT_EQ(FirstBrokenLink(store->Read({}).value()), "") << version;
        const Report report = store->Summarise({}, {"day", "hour"}).value();
        EXPECT_EQ(report.passed, 1u) << version;
        EXPECT_EQ(ReportCsv(report), ReportCsv(MakeReport(store->Read({}).value(), {"day", "hour"})));
    }
}

// The store's folder does not exist, so it cannot take the record. Commit still succeeds and
// reports that the record was spooled; the run info goes to the spool as well.
TEST(RecordSink, SpoolsWhatTheStoreCannotTakeAndPushesItOnce) {
    const test::TempDir dir;
    const std::string path = dir.File("line.sqlite");
    const std::string spool = dir.File("spool.jsonl");
    // A store that is not there yet: a folder that does not exist.
    auto away = std::move(MakeStore(ParseStoreAddress(dir.File("missing/line.sqlite")).value()).value());
    RecordSink offline(away.get(), spool);
    const auto kept = offline.Commit(RowFromRecord(Sample("ttyVR0", "2026-12-13T07:00:00Z", true, "S0")));
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->spooled);
    RunInfo run;
    run.runId = "run-1";
    run.ended = "running";
    ASSERT_TRUE(offline.CommitRun(run)->spooled);

    auto store = Open(path);
    RecordSink online(store.get(), spool);
    // The same record is now written straight to the store while a copy of it waits in the spool.
    // After the push, the store keeps one copy, while the push still counts the spooled record as
    // pushed.
    ASSERT_TRUE(online.Commit(RowFromRecord(Sample("ttyVR0", "2026-12-13T07:00:00Z", true, "S0"))));
    const auto pushed = online.Push();
    ASSERT_TRUE(pushed);
    EXPECT_EQ(pushed->records, 1u);
    EXPECT_EQ(pushed->runs, 1u);
    // A successful push leaves the spool file empty.
    EXPECT_EQ(test::ReadFile(spool), "");
    EXPECT_EQ(store->Read({}).value().size(), 1u);
    EXPECT_EQ(store->Runs().value().size(), 1u);
}

// There are four rows over two days. The 13th has one pass and one fail; the 14th has two failures
// with reason "not a reader". So 1 of 4 passed, and that reason ranks first with 2, ahead of the
// quoted one with 1.
TEST(Report, CountsYieldsAndRanksReasons) {
    std::vector<RecordRow> rows;
    rows.push_back(RowFromRecord(Sample("a", "2026-12-13T07:00:00Z", true, "1")));
    rows.push_back(RowFromRecord(Sample("b", "2026-12-13T08:00:00Z", false, "2")));
    rows.push_back(RowFromRecord(Sample("c", "2026-12-14T08:00:00Z", false, "3")));
    rows.back().values["reason"] = "not a reader";
    rows.push_back(RowFromRecord(Sample("d", "2026-12-14T09:00:00Z", false, "4")));
    rows.back().values["reason"] = "not a reader";
    const Report report = MakeReport(rows, {"day", "lot"});
    EXPECT_EQ(report.records, 4u);
    EXPECT_EQ(report.passed, 1u);
    ASSERT_EQ(report.groups[0].rows.size(), 2u);
    EXPECT_EQ(report.groups[0].rows[0].key, "2026-12-13");
    EXPECT_EQ(report.groups[0].rows[0].passed, 1u);
    EXPECT_EQ(report.groups[0].rows[1].failed, 2u);
    ASSERT_EQ(report.reasons.size(), 2u);
    EXPECT_EQ(report.reasons[0].key, "not a reader");
    EXPECT_EQ(report.reasons[0].failed, 2u);
    EXPECT_NE(ReportJson(report).find("\"records\":4,\"passed\":1,\"failed\":3"), std::string::npos);
}

// Two pushes into one results file at once (each a store of its own, as two processes are): the file's
// lock is held from the check for a record to its append, so each record is there once.
TEST(FileStore, TwoWritersAtOnceKeepEachRecordOnce) {
    // For each file type, two threads each open their own store and write the same 300 records.
    const test::TempDir dir;
    for (const char* name : {"line.jsonl", "line.csv"}) {
        constexpr int kRecords = 300;
        std::vector<std::thread> pushes;
        for (int p = 0; p < 2; ++p) {
            pushes.emplace_back([&dir, name] {
                auto store = Open(dir.File(name));
                for (int i = 0; i < kRecords; ++i) {
                    // Minutes come from i / 60 and seconds from i % 50. So i = 0 and i = 50 both
                    // start at 07:10:10 and differ only in their port; both still count as
                    // separate records.
                    const std::string start = "2026-12-13T07:" + std::to_string(10 + i / 60) + ":" +
                                              std::to_string(10 + i % 50) + "Z";
                    EXPECT_TRUE(
                        store->Write(RowFromRecord(Sample("ttyVR" + std::to_string(i), start, true, "S"))));
                }
            });
        }
        for (auto& push : pushes) {
            push.join();
        }
        auto store = Open(dir.File(name));
        // There are 600 writes of 300 distinct records, and the file must hold each record once.
        EXPECT_EQ(store->Read({}).value().size(), static_cast<size_t>(kRecords)) << name;
    }
}

} // namespace
} // namespace ostrel
