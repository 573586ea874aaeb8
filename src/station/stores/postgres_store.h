// The PostgreSQL store: one database for a line of stations. The connection is libpq's: a
// postgresql:// URI or service=NAME, with the password from PGPASSWORD, ~/.pgpass or the service file and
// sslmode (and every other connection setting) passed through as written. Each station's records are
// chained under an advisory lock on its name, and each counter is a sequence of its own.
#pragma once

#include "station/results_store.h"

#include <memory>

namespace ostrel {

std::unique_ptr<ResultsStore> MakePostgresStore(const StoreAddress& address);

// Runs only the first `versions` migrations on the database at conninfo (tests: an older database).
Status MakeOlderPostgresSchema(const std::string& conninfo, size_t versions);

} // namespace ostrel
