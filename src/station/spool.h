// The spool: a JSON Lines file where a station's records (and run records) wait while the results store
// cannot take them, shared by the stations appending to it and by whoever pushes it (the next station
// run, `ostrel results push`). Every append and every rewrite takes the spool's lock (the lock of
// SPOOL.lock beside it, which is never rewritten, so that the spool can be replaced under it); a push
// reads under the lock, hands the lines to the store without it (a slow store never holds an append up),
// and then removes under the lock only the lines the store confirmed, so that a record appended meanwhile
// or pushed by another process at the same time is never lost. A line that cannot be read is set aside
// in SPOOL.rejected with its line number, and so is a line the store refuses as a bad row (EINVAL); the
// lines behind it go on. Any other failure of the store (an outage) keeps the line and those behind it.
#pragma once

#include "base/result.h"
#include "station/results_store.h"

#include <string>
#include <vector>

namespace ostrel {

// What a push did.
struct Pushed {
    size_t records = 0; // taken by the store (duplicates included: the store keeps them once)
    size_t runs = 0;
    size_t left = 0; // still in the spool (the store failed on the way)
    // One line per spool line set aside: "SPOOL:N: why (set aside in SPOOL.rejected)".
    std::vector<std::string> rejected;
};

// Appends one rendered line (LF-ended) to the spool at path, creating its folder.
Status AppendToSpool(const std::string& path, const std::string& line);
// Pushes every line of the spool at path into store, in order, until the store fails other than on a
// bad row; what the store took or refused as a bad row leaves the spool. Fails with the store's reason (what
// it did not take stays) or the file's.
Result<Pushed> PushSpool(ResultsStore& store, const std::string& path);
// Where the unreadable lines of the spool at path go.
std::string RejectedPath(const std::string& path);
// The file whose lock guards the spool at path.
std::string SpoolLockPath(const std::string& path);

} // namespace ostrel
