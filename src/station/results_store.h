// Where a station's records are kept: one interface, one engine per file (file_store, stores/sqlite_store,
// stores/postgres_store). A store holds the records, the run records (a run's start and end, so that a
// killed run is seen), and, where the engine can keep them unique, the tag counters. Every call is safe
// from several threads (a store serialises its own work).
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
    // Connects (or opens the file) and brings the schema up to date. Called once before anything else;
    // a failure means the store cannot be reached or used.
    virtual Status Open() = 0;
    // Adds row, committed (and synced) before it returns. A record already there (the same run_id,
    // port and start: a spool pushed twice) is left as it is and not written again. A database store
    // chains it to the station's previous record.
    virtual Status Write(RecordRow row) = 0;
    // Adds or replaces the run record of run.runId.
    virtual Status WriteRun(const RunInfo& run) = 0;
    // Whether the store keeps tag counters (a database does; a file cannot keep a number unique).
    virtual bool KeepsCounters() const { return false; }
    // The next number of the counter named pattern, never handed out before by this store; a counter
    // never drawn starts at first. The draw is recorded with who drew it (run and port).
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
};

// The store at address, not opened yet. Fails for an engine this build has no support for (the Windows
// program keeps the file stores only), saying so.
Result<std::unique_ptr<ResultsStore>> MakeStore(const StoreAddress& address);

} // namespace ostrel
