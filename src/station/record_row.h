// A station record as the stores keep it: the results log's columns by name, each a text (a number as
// its digits, steps as the CSV cell "identify PASS 120ms; flash FAIL 5230ms"), empty where nothing is
// known. The one form every store writes and reads, so that a record moves between a file, SQLite and
// PostgreSQL unchanged. Also the hash that chains one station's records together. Pure.
#pragma once

#include "base/result.h"
#include "station/results_record.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

struct RecordRow {
    std::map<std::string, std::string> values; // column name -> text; a missing column is empty
    std::string prevSha256;                    // the chain: the station's previous record's hash
    std::string sha256;                        // this record's hash (RowHash)
    long long id = 0;                          // its place in a database store (0: not stored)
    uint64_t count = 1;                        // the records it stands for (a summary's group)

    const std::string& Get(const std::string& column) const;
};

// A number column's text as its value: digits only, at most 9223372036854775807 (what both database
// engines keep as an integer); nothing for anything else (empty, a sign, a blank, text, too many digits).
std::optional<uint64_t> ParseRecordNumber(std::string_view text);
// Whether every number column of row is empty or a number ParseRecordNumber takes. Every store checks a
// row with it before writing, so that a row one engine would take is taken by all, and a bad one is an
// error of that row (EINVAL, naming the column and the record), never a crash or a silent NULL.
Status CheckRecordRow(const RecordRow& row);

// The results log's column names in their order (the CSV header's).
const std::vector<std::string>& RecordColumns();
// Whether a column holds a number (stored as an integer where the engine has them).
bool IsNumberColumn(std::string_view column);
// The row as the results log's CSV row (LF-ended) through CsvRow, the very bytes ResultsCsvRow writes for
// its record.
std::string RowCsvLine(const RecordRow& row);

// The members of one JSON object on a line whose values are strings, numbers, null or booleans, as text
// (null leaves the key out; arrays are passed over); fails on anything else.
Result<std::map<std::string, std::string>> JsonObjectValues(std::string_view line);

// The row of a record: its JSON line's values.
RecordRow RowFromRecord(const StationRecord& record);
// The row of one JSON line of a results log or spool; fails on a line that is no JSON object. Keys
// that are no column are ignored (a spool line's "kind").
Result<RecordRow> RowFromJsonLine(std::string_view line);
// The rows of a CSV results log (its header names the columns; rows under an older, shorter header
// leave the newer columns empty; a cell CsvRow kept from being read as a formula is read back as it
// was). Fails when the first line is no results header.
Result<std::vector<RecordRow>> RowsFromCsv(std::string_view text);
// The row as the results log's JSON line (LF-ended): for a row from RowFromRecord, the very bytes
// ResultsJsonLine writes.
std::string RowJsonLine(const RecordRow& row);

// The SHA-256 (hex) of a record chained to prev: over prev and every column's name and value in the
// column order, so that a changed value, a reordered record or a removed one breaks the chain.
std::string RowHash(const std::string& prev, const RecordRow& row);

} // namespace ostrel
