// The station: the recipe run on many readers at once, one thread per reader, at most a given number
// running at a time. Each reader's record goes into the results store (or the spool) as soon as its run
// ends and before the reader is shown as done, so a run that is stopped (Ctrl-C) or crashes later keeps
// what was finished; a reader whose record could be kept nowhere is not shown as passed. The records are
// kept outside the engine's lock: a slow store holds up only the reader whose record waits for it, never
// the others or the display. The engine shows nothing: the front end polls Snapshot() for its display.
#pragma once

#include "base/worker_thread.h"
#include "station/failure_log.h"
#include "station/recipe_check.h"
#include "station/record_sink.h"
#include "station/results_record.h"
#include "station/station_clock.h"
#include "station/station_run.h"
#include "station/stop_request.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

struct StationOptions {
    RunSettings run;            // line rate and host name
    std::string resultsPath;    // empty: no results log
    RecordSink* sink = nullptr; // set: records go to its store (or its spool) instead of resultsPath
    ResultsFormat resultsFormat = ResultsFormat::Csv;
    unsigned jobs = 0;           // readers run at the same time; 0: all of them
    std::string trafficFolder;   // non-empty: one traffic log per reader and run here (RunTraffic)
    TrafficPrinter printTraffic; // set: every reader's traffic is printed through it as well (-v)
    // Set: each position's failed runs in a row are kept here, and a position with maxFailures of them
    // is locked (its reader is sent nothing and recorded as failed).
    const FailureLog* failures = nullptr;
    unsigned maxFailures = 0;
    // Set: the engine and its runs go by this clock (it outlives the engine); else by the system's.
    StationClock* clock = nullptr;
};

// One reader as the display shows it.
struct ReaderView {
    ReaderPort reader;
    enum class Phase { Waiting, Running, Passed, Failed } phase = Phase::Waiting;
    size_t stepIndex = 0;
    StepKind step = StepKind::Identify;
    int percent = 0;    // of the flash step
    std::string status; // the update's status line
    uint64_t startedMs = 0;
    uint64_t elapsedMs = 0;                  // so far, or the run's whole duration once it ended
    std::string reason;                      // why it failed
    ReaderState left = ReaderState::Unknown; // once ended: the state the run left the reader in
    unsigned runs = 1;       // runs on this port shown by this view (LatestPerPort), this one included
    unsigned failedRuns = 0; // of those, the failed ones
    std::string logError;    // why its record could not be written to the results log
    bool spooled = false;    // logError says only that the record waits in the spool (the store was away)
    bool recordLost = false; // neither the store nor the spool took its record
    bool locked = false;     // its position was locked by its failures in a row: the reader was not touched
};

class StationEngine {
  public:
    // recipe outlives the engine.
    StationEngine(const PreparedRecipe& recipe, StationOptions options);
    StationEngine(const StationEngine&) = delete;
    StationEngine& operator=(const StationEngine&) = delete;
    // Stops every run and joins every thread.
    ~StationEngine();

    // Starts the recipe on reader on a thread of its own (it waits for a free job first). Returns its
    // index in Snapshot(). After Stop, the reader is recorded as cancelled without being touched.
    size_t Add(const ReaderPort& reader);
    // Asks every run to end: a run stops at its next step (an update after its current pass) and is
    // recorded as failed with "cancelled"; a reader still waiting for a job is not touched. Returns at
    // once (it never waits for a run's thread); Wait() waits for the ends.
    void Stop();
    // A second stop: every run not ended yet is recorded now with what is known of it (its step, the
    // update's percentage, the state it was likely left in); the runs' own ends are then no longer
    // recorded. Nothing waits for the store any more: these records, and those being kept right now, go
    // to the spool. Returns the records written. The caller ends the program right after, without
    // waiting for the runs' threads.
    std::vector<StationRecord> Abandon();
    // Blocks until every run added so far has ended and its record is written.
    void Wait();
    // Waits up to ms for a run to end; true when every run added so far has ended.
    bool WaitFor(int ms);
    // Waits up to ms (real time) until holds is true of Snapshot(), checked at every change of a reader's
    // view (its step, percentage, status or end); true when it held.
    bool WaitForViews(const std::function<bool(const std::vector<ReaderView>&)>& holds, int ms);
    // The readers in the order added.
    std::vector<ReaderView> Snapshot() const;
    // The records written (or meant for the log) so far, in the order the runs ended.
    std::vector<StationRecord> Records() const;

  private:
    struct Slot {
        ReaderView view;
        StopRequest stop;
        bool claimed = false;  // its record is being kept (by its run, or by Abandon)
        bool recorded = false; // its record was kept and its end shown
        WorkerThread thread;
    };
    void Serve(Slot& slot);
    bool TakeJob(const StopRequest& stop);
    // The one place a reader's record is kept (the sink, else the results log); never under mutex_.
    RecordKept Keep(const StationRecord& record);
    // Shows the reader's end as its record was kept; under mutex_.
    void Publish(Slot& slot, StationRecord record, const RecordKept& kept);
    // Runs the recipe on the slot's reader (its job taken) and returns the record.
    StationRecord RunOne(Slot& slot);
    // The record of a reader whose position is locked, when it is; else nothing. Notes on the view why
    // the count could not be read.
    std::optional<StationRecord> LockedRecord(Slot& slot, const std::string& key);
    void GiveJob();
    uint64_t Now() const;
    std::vector<ReaderView> ViewsLocked() const; // Snapshot() under mutex_

    const PreparedRecipe& recipe_;
    StationOptions options_;
    StationClock& clock_;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, std::string> lastStart_; // per port: the second its latest run started
    std::list<Slot> slots_;                        // a list: a slot stays where it is while threads read it
    std::vector<StationRecord> records_;
    unsigned running_ = 0;
    size_t ended_ = 0;
    bool stopping_ = false;
};

} // namespace ostrel
