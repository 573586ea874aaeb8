// Where the station hands each record: the results store, or when the store cannot take it (a server
// away, a network down, a call past its bound), the local spool, a JSON Lines file that keeps it until
// the store is back. The store is called on one writer thread with a bound (StoreWriter), so a stalled
// server holds no reader up; the spool is pushed into the store on the next run or by `ostrel results
// push`; the store's unique key (run_id, port, start) makes a record pushed twice go in once.
#pragma once

#include "station/results_store.h"
#include "station/spool.h"
#include "station/store_writer.h"

#include <memory>
#include <string>

namespace ostrel {

// How one record was kept.
struct Kept {
    bool spooled = false; // in the spool, not (yet) in the store
    std::string why;      // the store's reason when spooled
};

class RecordSink {
  public:
    // store may be null (no results kept: records go nowhere, and nothing is spooled); spoolPath is the
    // spool file. store outlives the sink, unless the sink is Stalled when it goes (see StationStore).
    RecordSink(ResultsStore* store, std::string spoolPath, StoreBounds bounds = {});

    // Commits row to the store, else appends it to the spool. Fails only when neither took it.
    Result<Kept> Commit(const RecordRow& row);
    // Writes the run record to the store, else to the spool.
    Result<Kept> CommitRun(const RunInfo& run);
    // Pushes every spooled record and run record into the store; what the store took leaves the spool.
    // Waits for the store as long as it takes (`results push`).
    Result<Pushed> Push();
    // Push on the writer thread, given up after the bound (a station's pushes: before its readers are
    // touched, and the closing one).
    Result<Pushed> PushBounded();
    // The store's next number of the counter named pattern, within the bound.
    Result<uint64_t> DrawCounter(const std::string& pattern, uint64_t first, const std::string& runId,
                                 const std::string& port);
    // A stop request: no wait for the store outlasts the stop bound from now on.
    void Stopping();
    // Every wait for the store ends now, and records go straight to the spool (a second stop request).
    void Hurry();
    // Whether a store call has run past its bound and not returned: the store is then left alone.
    bool Stalled() const;
    // Ends the writer thread; true when it was left running in a stalled store call (the store must then
    // be left alive: the program ends without destroying it).
    bool Close(int graceMs = 0);
    const std::string& SpoolPath() const { return spoolPath_; }

  private:
    Result<Kept> Keep(std::function<Status()> write, const std::string& line);

    ResultsStore* store_;
    std::string spoolPath_;
    std::unique_ptr<StoreWriter> writer_; // null without a store
};

// How a reader's record was kept: note is empty when the store took it; else what the reader's line
// says: that it was spooled (and why), or why it was lost.
struct RecordKept {
    std::string note;
    bool spooled = false; // in the spool, safe until a push
    bool lost = false;    // kept nowhere: neither the store nor the spool took it
};
// Commits record through sink before the station shows its reader as done.
RecordKept KeepRecord(RecordSink& sink, const StationRecord& record);

// The spool's usual place: beside the program's profile (station-spool.jsonl).
std::string DefaultSpoolPath();

} // namespace ostrel
