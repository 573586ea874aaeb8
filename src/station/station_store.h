// The station's side of the results store: --results opened into a store and its sink before any reader
// is touched, the spool a previous run left pushed, {counter} fields tied to the store, and the run
// record written when the run starts and ends.
#pragma once

#include "station/recipe_check.h"
#include "station/record_sink.h"
#include "station/results_store.h"
#include "station/station_run.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// Where the store's notes go (no line end): a front end's output or error lines.
using StoreNote = std::function<void(const std::string&)>;

struct StationStore {
    StationStore() = default;
    StationStore(StationStore&&) = default;
    StationStore& operator=(StationStore&&) = default;
    // Ends the sink's writer; a store whose call never returned is left alive with it (see ~StoreWriter).
    ~StationStore();

    std::unique_ptr<ResultsStore> store; // null: no --results
    std::unique_ptr<RecordSink> sink;
    bool reachable = false; // Open succeeded
    RunInfo run;
};

// Parses and opens results (empty: no store; the sink then keeps nothing). A file or SQLite store that
// cannot be opened fails; a PostgreSQL server that cannot be reached (ENOTCONN from Open) is said through
// err and the run goes on with its records kept in the spool (check: fails instead); a server that
// answers and refuses (a wrong password, a role without rights, a schema it cannot bring up to date)
// fails, as no record of this run could go in. A reachable store takes what the spool still holds first,
// within the bound (a push given up on takes out of the spool only what the store took). bounds: how long the
// station waits for each store call.
Result<StationStore> OpenStationStore(const std::string& results, const std::string& spoolPath, bool check,
                                      const StoreNote& out, const StoreNote& err, StoreBounds bounds = {});

// Gives every {counter} step of recipe its numbers: from the store when it keeps counters, else from
// counterStart counted in this run; fails when neither is there (a file cannot keep a number unique).
Status TieCounters(PreparedRecipe& recipe, StationStore& store, std::optional<uint64_t> counterStart,
                   const RunSettings& run);

// Writes the run record: started (ended "running") or ended with its counts. A failure is said through err.
void WriteRunRecord(StationStore& store, const RunSettings& run, const PreparedRecipe& recipe,
                    const std::vector<std::string>& ports, const std::string& ended, uint64_t passed,
                    uint64_t failed, const StoreNote& err);

} // namespace ostrel
