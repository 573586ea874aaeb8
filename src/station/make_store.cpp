// The one place that knows which engines this build carries.
#include "station/file_store.h"
#include "station/results_store.h"

#if OSTREL_HAVE_SQLITE
#include "station/stores/sqlite_store.h"
#endif
#if OSTREL_HAVE_POSTGRES
#include "station/stores/postgres_store.h"
#endif

#include <cerrno>

namespace ostrel {

// Only "not connected" and "timed out" count as an outage; any other error, including code 0, does
// not.
bool IsStoreOutage(const Error& error) {
    return error.code == ENOTCONN || error.code == ETIMEDOUT;
}

// CSV and JSON Lines always use FileStore. SQLite and PostgreSQL are built only when their build
// flags are set, and otherwise fail with code 0 and the reason.
Result<std::unique_ptr<ResultsStore>> MakeStore(const StoreAddress& address) {
    switch (address.kind) {
    case StoreAddress::Kind::Csv:
    case StoreAddress::Kind::JsonLines:
        return std::unique_ptr<ResultsStore>(std::make_unique<FileStore>(address));
    case StoreAddress::Kind::Sqlite:
#if OSTREL_HAVE_SQLITE
        return MakeSqliteStore(address);
#else
        return Error{0, address.shown + ": this build of the program keeps results in .csv and .jsonl files "
                                        "only (it was built without SQLite)"};
#endif
    case StoreAddress::Kind::Postgres:
#if OSTREL_HAVE_POSTGRES
        return MakePostgresStore(address);
#else
        return Error{0, address.shown + ": this build of the program keeps results in .csv and .jsonl files "
                                        "only (it was built without PostgreSQL)"};
#endif
    }
    // Reached only for a kind value outside the enum's named cases, since every case returns.
    return Error{0, address.shown + ": unknown kind of results store"};
}

} // namespace ostrel
