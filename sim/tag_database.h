// The reader's internal database of transponder reads: one record line per read, as "SL" lists it
// (index, UID, optional 16-character data, optional temperature, date, time, comma separated).
#pragma once

#include <string>
#include <vector>

namespace ostrel::sim {

// A database with one record of every shape the reader writes: with data and temperature, with
// temperature only, with data only, and with neither.
std::vector<std::string> SeedDatabase();
// Record lines from a text file's content: one per non-empty line, line ends removed.
std::vector<std::string> ParseDatabaseText(const std::string& text);
bool LoadDatabaseFile(const std::string& path, std::vector<std::string>& records, std::string* error);

// The record the reader stores for a tag read: next index, UID, date, time.
std::string MakeReadRecord(size_t index, const std::string& uid, const std::string& date,
                           const std::string& time);

} // namespace ostrel::sim
