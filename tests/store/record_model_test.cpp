// One record model on every engine: the same odd values (a line separator, a CR, a formula, the largest
// number) read back equal from a JSON Lines file, a CSV file, SQLite and PostgreSQL; the same bad
// numbers (twenty digits, text, a sign) refused as that row's error by all of them; the chain and its
// head on both SQL engines (a tail cut off is named); --counter-start honoured by every store.
#include "station/record_sink.h"
#include "station/results_report.h"
#include "station/results_store.h"
#include "station/station_store.h"
#include "station/tag_counter.h"
#include "support/pg_server.h"
#include "support/run_command.h"
#include "support/temp_dir.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <map>

namespace ostrel {
namespace {

enum class Engine { Jsonl, Csv, Sqlite, Postgres };

class EveryStore : public testing::TestWithParam<Engine> {
  protected:
    static void SetUpTestSuite() { server_ = new test::PgServer(); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        if (GetParam() == Engine::Postgres && !server_->Unavailable().empty()) {
            GTEST_SKIP() << server_->Unavailable();
        }
    }
    // A new empty store of the engine, opened by a writer.
    std::unique_ptr<ResultsStore> NewStore(const std::string& name) {
        switch (GetParam()) {
        case Engine::Jsonl:
            address_ = dir_.File(name + ".jsonl");
            break;
        case Engine::Csv:
            address_ = dir_.File(name + ".csv");
            break;
        case Engine::Sqlite:
            address_ = dir_.File(name + ".sqlite");
            break;
        case Engine::Postgres:
            address_ = server_->NewDatabase(name);
            break;
        }
        auto store = std::move(MakeStore(ParseStoreAddress(address_).value()).value());
        EXPECT_TRUE(store->Open());
        return store;
    }
    bool Sql() const { return GetParam() == Engine::Sqlite || GetParam() == Engine::Postgres; }
    // Runs sql on the SQL store last made.
    void Exec(const std::string& name, const std::string& sql) {
        if (GetParam() == Engine::Postgres) {
            const auto done = server_->Sql(name, sql);
            ASSERT_EQ(done.status, 0) << done.out;
        } else {
            const auto done = test::RunCommand("sqlite3 " + address_ + " \"" + sql + "\" 2>&1");
            ASSERT_EQ(done.status, 0) << done.out;
        }
    }

    test::TempDir dir_;
    std::string address_;
    static test::PgServer* server_;
};
test::PgServer* EveryStore::server_ = nullptr;

RecordRow Record(int n) {
    StationRecord r;
    r.time = "2026-12-13T07:00:" + std::to_string(10 + n) + "Z";
    r.end = r.time;
    r.host = "h1";
    r.port = "ttyVR" + std::to_string(n);
    r.runId = "run-1";
    r.station = "st1";
    r.lot = "LOT7";
    r.passed = n % 2 == 0;
    r.reason = r.passed ? "" : "flash: connection to /dev/pts/" + std::to_string(n) + " lost: EIO";
    r.steps = {{StepKind::Flash, r.passed, 100, {}}};
    return RowFromRecord(r);
}

std::map<std::string, std::string> Filled(const RecordRow& row) {
    std::map<std::string, std::string> values;
    for (const auto& [column, value] : row.values) {
        if (!value.empty()) {
            values[column] = value;
        }
    }
    return values;
}

struct OddValue {
    const char* name;
    const char* column;
    std::string value;
    bool taken;
};

const OddValue kOddValues[] = {
    {"LineSeparator", "lot",
     "L\xE2\x80\xA8"
     "7",
     true},
    {"CarriageReturn", "reason", "flash: a\rb", true},
    {"Formula", "ver_before", "=HYPERLINK(\"http://x\",\"y\")", true},
    {"FormulaInLot", "lot", "=1+1", true},
    {"LargestNumber", "position", "9223372036854775807", true},
    {"TwentyDigits", "position", "12345678901234567890", false},
    {"TwentyDigitsDuration", "duration_ms", "99999999999999999999", false},
    {"TextInNumber", "duration_ms", "12a", false},
    {"SignedNumber", "export_records", "-1", false},
};

TEST_P(EveryStore, OddValuesReadBackEqualAndBadNumbersAreThatRowsError) {
    auto store = NewStore("odd");
    std::vector<RecordRow> taken;
    int n = 0;
    for (const auto& odd : kOddValues) {
        SCOPED_TRACE(odd.name);
        RecordRow row = Record(++n);
        row.values[odd.column] = odd.value;
        const Status written = store->Write(row);
        if (odd.taken) {
            ASSERT_TRUE(written) << written.error().text;
            taken.push_back(row);
        } else {
            ASSERT_FALSE(written);
            EXPECT_EQ(written.error().code, EINVAL);
            EXPECT_NE(written.error().text.find(odd.column), std::string::npos) << written.error().text;
            EXPECT_FALSE(IsStoreOutage(written.error()));
        }
    }
    // Read back by a reader of its own: what went in comes out, and nothing else.
    auto reader = std::move(MakeStore(ParseStoreAddress(address_).value()).value());
    ASSERT_TRUE(reader->Open(StoreMode::Read));
    const auto rows = reader->Read({}).value();
    ASSERT_EQ(rows.size(), taken.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(Filled(rows[i]), Filled(taken[i])) << i;
    }
    if (GetParam() == Engine::Csv) {
        // In the file, a formula is kept from spreadsheets.
        EXPECT_NE(test::ReadFile(address_).find("'=HYPERLINK("), std::string::npos);
    }
    if (Sql()) {
        EXPECT_EQ(FirstBrokenLink(rows), "");
        EXPECT_TRUE(MissingTails(rows, reader->ChainHeads().value()).empty());
    }
}

// The stores that chain their records (a file carries no chain).
class ChainedStore : public EveryStore {};

TEST_P(ChainedStore, ATailCutOffTheChainIsNamed) {
    auto store = NewStore("tail");
    for (int n = 0; n < 5; ++n) {
        ASSERT_TRUE(store->Write(Record(n)));
    }
    store.reset();
    Exec("tail", "DELETE FROM records WHERE id IN (SELECT id FROM records ORDER BY id DESC LIMIT 2)");
    auto reader = std::move(MakeStore(ParseStoreAddress(address_).value()).value());
    ASSERT_TRUE(reader->Open(StoreMode::Read));
    const auto rows = reader->Read({}).value();
    EXPECT_EQ(FirstBrokenLink(rows), ""); // every link left is intact...
    const auto missing = MissingTails(rows, reader->ChainHeads().value());
    ASSERT_EQ(missing.size(), 1u); // ...but the head knows there were more
    EXPECT_EQ(missing[0],
              "station st1: 2 records after the last one present are missing (5 written, 3 there)");
}

TEST_P(EveryStore, CounterStartIsHonouredByEveryStore) {
    auto opened = NewStore("counters");
    StationStore station;
    station.store = std::move(opened);
    // Numbers are drawn through the sink's writer, as a station draws them.
    station.sink = std::make_unique<RecordSink>(station.store.get(), dir_.File("counters-spool.jsonl"));
    const auto firstNumber = [&](std::optional<uint64_t> start) -> uint64_t {
        PreparedRecipe recipe;
        PreparedStep step;
        step.step.kind = StepKind::ProgramTag;
        step.step.data = "T{counter}";
        step.tagCounter = std::make_shared<RunTagCounter>(0);
        recipe.steps.push_back(step);
        RunSettings run;
        run.runId = "run-1";
        const Status tied = TieCounters(recipe, station, start, run);
        EXPECT_TRUE(tied) << tied.error().text;
        return tied ? recipe.steps[0].tagCounter->Draw("ttyVR0").value() : 0;
    };
    if (station.store->KeepsCounters()) {
        EXPECT_EQ(firstNumber(std::nullopt), kFirstTagCount);
        EXPECT_EQ(firstNumber(std::nullopt), kFirstTagCount + 1);
    }
    EXPECT_EQ(firstNumber(500), 500u); // a counter behind the start moves up to it
    if (station.store->KeepsCounters()) {
        EXPECT_EQ(firstNumber(10), 501u); // and never back: no number is handed out twice
    }
}

std::string EngineName(const testing::TestParamInfo<Engine>& row) {
    constexpr const char* kNames[] = {"Jsonl", "Csv", "Sqlite", "Postgres"};
    return kNames[static_cast<int>(row.param)];
}

INSTANTIATE_TEST_SUITE_P(Engines, EveryStore,
                         testing::Values(Engine::Jsonl, Engine::Csv, Engine::Sqlite, Engine::Postgres),
                         EngineName);
INSTANTIATE_TEST_SUITE_P(Engines, ChainedStore, testing::Values(Engine::Sqlite, Engine::Postgres),
                         EngineName);

} // namespace
} // namespace ostrel
