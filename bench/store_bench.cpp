// The results stores under a line's load, on a PostgreSQL server of the bench's own (as the store tests
// start it) and an SQLite file:
//   write N M   N stations (each its own connection and thread) commit M records each into PostgreSQL:
//               records/s, and the wall time a commit adds to a reader (mean and 99th percentile;
//               target under 20 ms).
//   report N    `ostrel report --json` over N records in SQLite and in PostgreSQL (target under 1 s).
#include "station/results_store.h"
#include "support/pg_server.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace ostrel;
using Clock = std::chrono::steady_clock;

// Builds one record for station s's i-th commit. Port and lot cycle through 16 and 7 values. Every
// ninth record (i = 0, 9, 18, ...) fails with a flash reason, and its flash step is marked failed
// too.
RecordRow Sample(int station, int i) {
    StationRecord r;
    r.runId = "bench-" + std::to_string(station);
    r.station = "st" + std::to_string(station);
    r.port = "ttyVR" + std::to_string(i % 16);
    r.time = "2026-12-13T" + std::to_string(10 + i % 12) + ":00:00." + std::to_string(i) + "Z";
    r.lot = "LOT" + std::to_string(i % 7);
    r.passed = i % 9 != 0;
    r.reason = r.passed ? "" : "flash: Programming Failed";
    r.steps = {{StepKind::Identify, true, 30, {}}, {StepKind::Flash, r.passed, 18000, {}}};
    return RowFromRecord(r);
}

std::unique_ptr<ResultsStore> Open(const std::string& text) {
    auto store = std::move(MakeStore(ParseStoreAddress(text).value()).value());
    // Any open failure ends the whole benchmark with the store's message, including when it
    // happens in one of Write's station threads.
    if (const Status opened = store->Open(); !opened) {
        std::fprintf(stderr, "store_bench: %s\n", opened.error().text.c_str());
        std::exit(1);
    }
    return store;
}

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

int Write(const std::string& uri, int stations, int records) {
    // There is one sample vector per station, sized before any thread starts, so each thread
    // appends only to its own and no lock is needed.
    std::vector<std::vector<double>> waits(static_cast<size_t>(stations));
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (int s = 0; s < stations; ++s) {
        threads.emplace_back([&, s] {
            // Each station thread opens its own store and so its own connection; that opening
            // falls inside the wall time measured from start.
            auto store = Open(uri);
            for (int i = 0; i < records; ++i) {
                const auto before = Clock::now();
                if (!store->Write(Sample(s, i))) {
                    std::fprintf(stderr, "store_bench: a write failed\n");
                    std::exit(1);
                }
                // The wait is the time of one Write call, in ms: what a commit adds to the reader
                // at that station.
                waits[static_cast<size_t>(s)].push_back(Seconds(Clock::now() - before) * 1000);
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    const double wall = Seconds(Clock::now() - start);
    std::vector<double> all;
    for (const auto& w : waits) {
        all.insert(all.end(), w.begin(), w.end());
    }
    std::sort(all.begin(), all.end());
    double sum = 0;
    for (const double w : all) {
        sum += w;
    }
    // Throughput is all commits over the wall time. The p99 index is size*99/100; for example, 16
    // stations x 1000 records gives index 15840 of 16000 sorted waits.
    std::printf(
        "%d stations x %d records into PostgreSQL: %.0f records/s; added per reader %.1f ms mean, %.1f ms "
        "p99 (target < 20 ms)\n",
        stations, records, static_cast<double>(all.size()) / wall, sum / static_cast<double>(all.size()),
        all[all.size() * 99 / 100]);
    return 0;
}

double TimeReport(const std::string& store) {
    const auto start = Clock::now();
    // The time includes starting the ostrel process; its JSON output is discarded, and the store
    // address reaches the shell single-quoted.
    const std::string command = std::string(OSTREL_BENCH_BIN_DIR) + "/ostrel report '" + store +
                                "' --json --by lot,station,day >/dev/null";
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "store_bench: %s failed\n", command.c_str());
        std::exit(1);
    }
    return Seconds(Clock::now() - start);
}

int Reports(const std::string& uri, long records) {
    const test::TempDir dir;
    const std::string sqlite = dir.File("line.sqlite");
    // Both stores are opened, and released at once, before the fill, which inserts straight into
    // their records table.
    Open(sqlite);
    Open(uri);
    // Filled in bulk by the engines themselves: a million single commits would time the filling.
    const std::string fill =
        "INSERT INTO records (run_id, port, start, station, lot, result, reason, format) "
        "SELECT 'bulk', 'ttyVR' || (n % 16), '2026-12-' || (10 + n % 20) || 'T' || (10 + n % 12) "
        "|| ':00:00.' || n || 'Z', 'st' || (n % 16), 'LOT' || (n % 7), CASE WHEN n % 9 = 0 THEN "
        "'FAIL' ELSE 'PASS' END, CASE WHEN n % 9 = 0 THEN 'flash: Programming Failed' ELSE '' END, 2";
    const std::string count = std::to_string(records);
    // SQLite counts n from 1 to records with a recursive common table expression; PostgreSQL gets
    // the same rows from generate_series. Worked, n = 9: port ttyVR9, station st9, lot LOT2,
    // result FAIL with the flash reason.
    const std::string sqliteFill =
        "WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < " + count + ") " + fill +
        " FROM s";
    const std::string pgFill = fill + " FROM generate_series(1, " + count + ") AS n";
    // ANALYZE refreshes PostgreSQL's planner statistics after the bulk insert, so the timed report
    // is planned with the table's real size.
    if (std::system(("sqlite3 '" + sqlite + "' \"" + sqliteFill + "\"").c_str()) != 0 ||
        std::system(("psql -q '" + uri + "' -c \"" + pgFill + "\" -c 'ANALYZE records'").c_str()) != 0) {
        std::fprintf(stderr, "store_bench: filling the stores failed (sqlite3 and psql needed)\n");
        return 1;
    }
    std::printf("ostrel report over %ld records: SQLite %.2f s, PostgreSQL %.2f s (target < 1 s each)\n",
                records, TimeReport(sqlite), TimeReport(uri));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "write";
    test::PgServer server;
    // Without a usable PostgreSQL server the benchmark prints the reason and exits 0, as skipped
    // rather than failed.
    if (!server.Unavailable().empty()) {
        std::printf("store_bench: skipped: %s\n", server.Unavailable().c_str());
        return 0;
    }
    if (mode == "report") {
        // The defaults are one million records for report, and 16 stations of 1000 records for
        // write; any mode other than report runs write.
        return Reports(server.Uri(), argc > 2 ? std::atol(argv[2]) : 1000000);
    }
    return Write(server.Uri(), argc > 2 ? std::atoi(argv[2]) : 16, argc > 3 ? std::atoi(argv[3]) : 1000);
}
