// Where a station's records go, as --results, `ostrel report` and `ostrel results` name it: a results
// file (.csv, .jsonl), an SQLite database (a .sqlite/.db file or sqlite:PATH), or a PostgreSQL database
// (a postgresql:// or postgres:// URI, or service=NAME from the connection service file). Parsed once
// into a value; pure.
#pragma once

#include "base/result.h"

#include <string>
#include <string_view>

namespace ostrel {

struct StoreAddress {
    enum class Kind { Csv, JsonLines, Sqlite, Postgres };
    Kind kind = Kind::JsonLines;
    std::string path;     // Csv, JsonLines, Sqlite: the file
    std::string conninfo; // Postgres: the URI or service=NAME as libpq takes it
    std::string shown;    // for messages and records: the address with any password masked
};

// The address text names: a name starting "sqlite:" is SQLite (the rest is its path); "postgresql://"
// and "postgres://" URIs and "service=NAME" are PostgreSQL; a name ending in .sqlite, .sqlite3 or .db is
// SQLite; .csv is CSV; .jsonl, .ndjson and .json are JSON Lines. Fails with a text saying what is taken
// for an empty text, an unknown ending, an empty path or service name, and a URI that carries a password:
// the password belongs in PGPASSWORD, ~/.pgpass or the service file, never on a command line, where
// every user of the machine can read it (the message shows the URI with the password masked).
Result<StoreAddress> ParseStoreAddress(std::string_view text);

// text with the password of a URI in it ("postgresql://user:secret@host") replaced by "***"; any other
// text as it is. For every message that may quote an address.
std::string MaskPassword(std::string_view text);

} // namespace ostrel
