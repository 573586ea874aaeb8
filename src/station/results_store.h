// Where a station's records are kept: one interface, one engine per file (file_store, stores/sqlite_store,
// stores/postgres_store). A store holds the records, the run records (a run's start and end, so that a
// killed run is seen), and, where the engine can keep them unique, the tag counters. Every call is safe
// from several threads (a store serialises its own work), and every call is bounded in time
// (kStoreLimits): a server that stops answering fails the call, it never hangs it.
//
// Failures: a store's Error tells an outage from a permanent failure (IsStoreOutage). An outage (the
// server cannot be reached, the connection was lost, a time-out, a database busy past its time-out) may
// pass: a station keeps its records in the spool and pushes them later. Anything else is permanent
// (authentication, permission, a schema from another program, a missing store, a bad row): trying
// again gives the same, so a station stops before it touches any reader.
#pragma once

#include "base/result.h"
#include "station/record_row.h"
#include "station/results_report.h"
#include "station/store_address.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// The bounds of every store call, in one place.
struct StoreLimits {
    int connectSeconds = 10;           // a connection attempt that gets no answer
    int statementMs = 120000;          // one statement (a report over millions of records included)
    int lockWaitMs = 15000;            // waiting for another writer's lock (PostgreSQL) or file (SQLite)
    int keepaliveIdleSeconds = 30;     // a silent connection is probed after this long...
    int keepaliveIntervalSeconds = 10; // ...every this long...
    int keepaliveCount = 3;            // ...and given up after this many unanswered probes
};
inline constexpr StoreLimits kStoreLimits{};

// The codes a store's Error carries for an outage: ENOTCONN (no connection, or it was lost) and
// ETIMEDOUT (a call or a lock wait ran out of time). Every other code (ENOENT: no such store; EACCES:
// authentication or permission; EINVAL: a bad row; 0: the engine's own refusal) is permanent.
bool IsStoreOutage(const Error& error);

// How a store is opened. A writer (a station, `results push`, import's target) creates the store when
// it is missing and brings its schema up to date. A reader (report, --verify, export, import's source)
// changes nothing: it never creates, migrates or writes (SQLite read-only, PostgreSQL in read-only
// transactions with no DDL, a file opened for reading), and a store that is not there fails with ENOENT
// and "no such store".
enum class StoreMode { Write, Read };

// One station run, as written when it starts (ended "running") and again when it ends.
struct RunInfo {
    std::string runId;
    std::string station;
    std::string host;
    std::string operatorName;
    std::string lot;
    std::string recipeSha256;
    std::string toolVersion;
    std::string start; // UTC, as the records write it
    std::string end;   // empty while it runs
    std::string ended; // "running", "finished", "stopped" (a signal) or "failed" (it could not go on)
    std::string ports; // the ports it ran on, comma-separated
    uint64_t passed = 0;
    uint64_t failed = 0;
};

// Which records a read returns; an empty field does not filter.
struct RecordFilter {
    std::string lot;
    std::string station;
    std::string serial; // the USB (or virtual reader's) serial number
    std::string since;  // start >= since (UTC text compares in time order)
    std::string until;  // start < until
};

class ResultsStore {
  public:
    virtual ~ResultsStore() = default;

    // The address for messages (a password masked).
    virtual std::string Shown() const = 0;
    // Connects (or opens the file) as mode says; a writer brings the schema up to date. Called once
    // before anything else; a failure means the store cannot be reached or used. A store opened for
    // reading refuses every write.
    virtual Status Open(StoreMode mode) = 0;
    Status Open() { return Open(StoreMode::Write); }
    // Adds row, committed (and synced) before it returns. A record already there (the same run_id,
    // port and start: a spool pushed twice) is left as it is and not written again. A database store
    // chains it to the station's previous record. A row CheckRecordRow refuses is refused (EINVAL) by
    // every store alike.
    virtual Status Write(RecordRow row) = 0;
    // Adds or replaces the run record of run.runId.
    virtual Status WriteRun(const RunInfo& run) = 0;
    // Whether the store keeps tag counters (a database does; a file cannot keep a number unique).
    virtual bool KeepsCounters() const { return false; }
    // The next number of the counter named pattern, never handed out before by this store, and never
    // below first (a counter behind it moves up to it: --counter-start is honoured by every store). The draw
    // is recorded with who drew it (run and port).
    virtual Result<uint64_t> DrawCounter(const std::string& pattern, uint64_t first, const std::string& runId,
                                         const std::string& port) {
        (void)pattern, (void)first, (void)runId, (void)port;
        return Error{0, Shown() + " keeps no counters"};
    }
    // The records filter selects, in the order written (a database: per store; a file: as in the file).
    virtual Result<std::vector<RecordRow>> Read(const RecordFilter& filter) = 0;
    // The report's figures over the records filter selects, grouped by each name in by (each one of
    // ReportGroupNames()). A database adds the records up itself, one grouped query per key over an index
    // that covers it, so a report over millions of records reads only the groups; the default reads the
    // records.
    virtual Result<Report> Summarise(const RecordFilter& filter, const std::vector<std::string>& by) {
        auto rows = Read(filter);
        if (!rows) {
            return rows.error();
        }
        return MakeReport(*rows, by);
    }
    // The run records, in the order started.
    virtual Result<std::vector<RunInfo>> Runs() = 0;
    // Whether records carry the hash chain.
    virtual bool Chained() const { return false; }
    // Where each station's chain ends, as recorded with every record written (a chained store).
    virtual Result<std::vector<ChainHead>> ChainHeads() { return std::vector<ChainHead>{}; }
};

// The store at address, not opened yet. Fails for an engine this build has no support for (the Windows
// program keeps the file stores only), saying so.
Result<std::unique_ptr<ResultsStore>> MakeStore(const StoreAddress& address);

} // namespace ostrel
