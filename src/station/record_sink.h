// Where the station hands each record: the results store, or when the store cannot take it (a server
// away, a network down), the local spool, a JSON Lines file that keeps it until the store is back. The
// spool is pushed into the store on the next run or by `ostrel results push`; the store's unique key
// (run_id, port, start) makes a record pushed twice go in once.
#pragma once

#include "station/results_store.h"

#include <mutex>

namespace ostrel {

// How one record was kept.
struct Kept {
    bool spooled = false; // in the spool, not (yet) in the store
    std::string why;      // the store's reason when spooled
};

// What a push did.
struct Pushed {
    size_t records = 0; // taken by the store (duplicates included: the store keeps them once)
    size_t runs = 0;
    size_t left = 0; // still in the spool (the store failed on the way)
};

class RecordSink {
  public:
    // store may be null (no results kept: records go nowhere, and nothing is spooled); spoolPath is the
    // spool file.
    RecordSink(ResultsStore* store, std::string spoolPath);

    // Commits row to the store, else appends it to the spool. Fails only when neither took it.
    Result<Kept> Commit(const RecordRow& row);
    // Writes the run record to the store, else to the spool.
    Result<Kept> CommitRun(const RunInfo& run);
    // Pushes every spooled record and run record into the store; what the store took leaves the spool.
    Result<Pushed> Push();
    const std::string& SpoolPath() const { return spoolPath_; }

  private:
    ResultsStore* store_;
    std::string spoolPath_;
    std::mutex mutex_; // the spool file's writes and the push
};

// How a reader's record was kept: note is empty when the store took it; else what the reader's line
// says: that it was spooled (and why), or why it was lost.
struct RecordKept {
    std::string note;
    bool spooled = false; // in the spool, safe until a push
};
// Commits record through sink before the station shows its reader as done.
RecordKept KeepRecord(RecordSink& sink, const StationRecord& record);

// The spool's usual place: beside the program's profile (station-spool.jsonl).
std::string DefaultSpoolPath();

} // namespace ostrel
