// The SQLite store: one database file for one station, or a few on one machine. WAL mode, so that a
// report reads while a station writes, and a busy time-out, so that two stations on one machine take
// turns instead of failing. Counters live in a table drawn from in the transaction that records the draw.
#pragma once

#include "station/results_store.h"

#include <memory>

namespace ostrel {

std::unique_ptr<ResultsStore> MakeSqliteStore(const StoreAddress& address);

// Runs only the first `versions` migrations on the database at path (tests: a database made by an
// older program).
Status MakeOlderSqliteSchema(const std::string& path, size_t versions);

} // namespace ostrel
