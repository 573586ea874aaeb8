// Whether two names a command was given are one place: one file under two names (a link, a relative and
// an absolute path, "./x" and "x") or one database. A command that reads from one and writes to the other
// (a spool pushed into itself, a report's page written over its store, a file imported into itself)
// would destroy what it reads; it is refused before anything is opened.
#pragma once

#include "station/store_address.h"

#include <string>

namespace ostrel {

// Whether the files at a and b are one: the same device and inode when both exist, else the same
// absolute path with "." and ".." resolved. Never fails (an unreadable name is compared by its path).
bool SameFile(const std::string& a, const std::string& b);

// Whether two store addresses name one store: file stores (and SQLite) by SameFile, also when one is
// the other's run-record file; PostgreSQL by the same connection text.
bool SameStore(const StoreAddress& a, const StoreAddress& b);

// Whether the file at path is the store at address or one of its files (a file store's run records).
bool IsFileOfStore(const std::string& path, const StoreAddress& address);

} // namespace ostrel
