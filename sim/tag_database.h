// The reader's internal database of transponder reads: one record line per read, as "SL" lists it
// (index, UID, optional 16-character data, optional temperature, date, time, comma separated).
#pragma once

#include "base/result.h"

#include <string>
#include <vector>

namespace ostrel::sim {

// A database with one record of every shape the reader writes: with data and temperature, with
// temperature only, with data only, and with neither.
std::vector<std::string> SeedDatabase();
// Record lines from a text file's content: one per non-empty line, line ends removed.
std::vector<std::string> ParseDatabaseText(const std::string& text);
// The reader keeps some thousand records of well under 100 characters; a file far larger is refused.
inline constexpr size_t kMaxDatabaseFileBytes = 16 * 1024 * 1024;
// The record lines of a database file (ParseDatabaseText of its text). Fails when the file is absent
// (code ENOENT), unreadable or larger than kMaxDatabaseFileBytes; the error text names the file.
Result<std::vector<std::string>> LoadDatabaseFile(const std::string& path);

// The record the reader stores for a tag read: next index, UID, date, time.
std::string MakeReadRecord(size_t index, const std::string& uid, const std::string& date,
                           const std::string& time);

} // namespace ostrel::sim
