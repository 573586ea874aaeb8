/*
 * Converts results-log records between three forms: CSV log lines, JSON lines, and RecordRow, a
 * map from column name to text. RecordColumns, split from the CSV header, fixes the column order
 * that every writer and the hash follow. Rows come in through RowFromJsonLine or RowsFromCsv and
 * go out through RowJsonLine or RowCsvLine. The steps column is "; "-joined text in CSV and in
 * rows but an array of objects in JSON; StepsArray and RowFromJsonLine convert each way. RowHash
 * links each row to the previous hash, and ParseRecordNumber decides what counts as a number in
 * the JSON writer and in CheckRecordRow.
 */
#include "station/record_row.h"

#include "base/json_reader.h"
#include "base/json_text.h"
#include "base/record_text.h"
#include "base/sha256.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <limits>

namespace ostrel {
namespace {

// The columns of format version 2 (time ... position), which every chained record hashes, empty or not.
constexpr size_t kChainedColumnsOfVersion2 = 32;

std::vector<std::string> SplitHeader(const std::string& header) {
    // This starts with one empty name, so a header without commas gives one column. "a,,b" gives
    // three names, the middle one empty. CR and LF are dropped, so a trailing "\r\n" adds nothing.
    std::vector<std::string> names(1);
    for (const char c : header) {
        if (c == ',') {
            names.emplace_back();
        } else if (c != '\n' && c != '\r') {
            names.back() += c;
        }
    }
    return names;
}

// The steps' CSV text ("identify PASS 120ms; flash FAIL 5230ms") as the JSON line's array.
JsonArray StepsArray(const std::string& text) {
    JsonArray steps;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t stop = text.find("; ", pos);
        if (stop == std::string::npos) {
            stop = text.size();
        }
        const std::string step = text.substr(pos, stop - pos);
        // After the last step, stop equals size, so pos jumps past the end and the loop stops.
        pos = stop + 2;
        const size_t a = step.find(' ');
        const size_t b = a == std::string::npos ? a : step.find(' ', a + 1);
        // A step with fewer than two spaces has no result and time, and it is left out of the
        // array.
        if (b == std::string::npos) {
            continue;
        }
        std::string ms = step.substr(b + 1);
        std::string note; // "52310ms (already current)"
        // For "flash PASS 52310ms (already current)", a and b fall after "flash" and "PASS". The
        // note becomes "already current" and ms becomes "52310". A "(" without a closing ")" at
        // the end stays part of ms.
        if (const size_t open = ms.find(" ("); open != std::string::npos && ms.back() == ')') {
            note = ms.substr(open + 2, ms.size() - open - 3);
            ms.resize(open);
        }
        if (ms.size() > 2 && ms.compare(ms.size() - 2, 2, "ms") == 0) {
            ms.resize(ms.size() - 2);
        }
        JsonObject item;
        item.String("step", step.substr(0, a)).String("result", step.substr(a + 1, b - a - 1));
        // ms is written as a raw number only in canonical form. "0120", "" or "?" becomes null.
        if (const auto number = ParseRecordNumber(ms); number && std::to_string(*number) == ms) {
            item.Raw("ms", ms);
        } else {
            item.Null("ms");
        }
        if (!note.empty()) {
            item.String("note", note);
        }
        steps.Object(item);
    }
    return steps;
}

} // namespace

// A missing column gives a reference to one static empty string, so an absent column and an empty
// value read the same.
const std::string& RecordRow::Get(const std::string& column) const {
    static const std::string empty;
    const auto it = values.find(column);
    return it == values.end() ? empty : it->second;
}

const std::vector<std::string>& RecordColumns() {
    // Built once, on the first call, from the CSV header, so JSON and CSV share one column order.
    static const std::vector<std::string> columns = SplitHeader(ResultsCsvHeader());
    return columns;
}

bool IsNumberColumn(std::string_view column) {
    return column == "duration_ms" || column == "format" || column == "export_records" ||
           column == "position";
}

Result<std::map<std::string, std::string>> JsonObjectValues(std::string_view line) {
    auto object = ReadJsonLine(line);
    if (!object) {
        return object.error();
    }
    return std::move(object->values);
}

Result<RecordRow> RowFromJsonLine(std::string_view line) {
    auto object = ReadJsonLine(line);
    if (!object) {
        return object.error();
    }
    const auto& values = object->values;
    RecordRow row;
    // Only the log's columns are copied; any other key in the JSON line is dropped.
    for (const auto& column : RecordColumns()) {
        if (const auto it = values.find(column); it != values.end()) {
            row.values[column] = it->second;
        }
    }
    std::string stepsText;
    static const std::vector<JsonFlatObject> none;
    const auto stepsArray = object->arrays.find("steps");
    // Each step object is rebuilt as CSV text. For example, step "flash", result "PASS", ms 52310
    // and note "already current" give "flash PASS 52310ms (already current)".
    for (JsonFlatObject step : stepsArray == object->arrays.end() ? none : stepsArray->second) {
        // A step's note ("already current", the verified tag's UID) stays with it, as the CSV cell has it.
        stepsText += (stepsText.empty() ? "" : "; ") + step["step"] + " " + step["result"] + " " +
                     step["ms"] + "ms" + (step["note"].empty() ? "" : " (" + step["note"] + ")");
    }
    // A steps array takes precedence. Only without one is a plain "steps" string used.
    if (!stepsText.empty()) {
        row.values["steps"] = stepsText;
    } else if (const auto it = values.find("steps"); it != values.end()) {
        row.values["steps"] = it->second; // a row written by RowJsonLine: the steps' text
    }
    return row;
}

RecordRow RowFromRecord(const StationRecord& record) {
    // The record goes through its JSON line, so a record and a read JSON line give the same row.
    return RowFromJsonLine(ResultsJsonLine(record)).value();
}

Result<std::vector<RecordRow>> RowsFromCsv(std::string_view text) {
    size_t pos = 0;
    const auto header = ReadCsvRecord(text, pos);
    // At least three columns are needed, beginning with time and host, or the text is refused as a
    // whole.
    if (header.size() < 3 || header[0] != "time" || header[1] != "host") {
        return Error{0, "the first line is no results log header (time,host,port,...)"};
    }
    std::vector<RecordRow> rows;
    while (pos < text.size()) {
        const auto cells = ReadCsvRecord(text, pos);
        // A blank line reads as a single empty cell and is skipped.
        if (cells.size() == 1 && cells[0].empty()) {
            continue;
        }
        RecordRow row;
        // Cells beyond the header are dropped, and empty cells are not stored.
        for (size_t i = 0; i < cells.size() && i < header.size(); ++i) {
            if (!cells[i].empty()) {
                row.values[header[i]] = FormulaCellText(cells[i]); // as CsvRow kept it from spreadsheets
            }
        }
        if (row.Get("start").empty()) {
            row.values["start"] = row.Get("time"); // an older log: its time is the start
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string RowJsonLine(const RecordRow& row) {
    JsonObject line;
    for (const auto& column : RecordColumns()) {
        const std::string& value = row.Get(column);
        // A number as JSON writes it (no leading zeros); anything else in a number column stays text.
        const auto number = ParseRecordNumber(value);
        // Only the canonical form counts as a number. For example, "007" parses to 7, but "7"
        // differs from "007", so "007" stays a string.
        const bool digits = number && std::to_string(*number) == value;
        if (column == "steps") {
            line.Array(column, StepsArray(value));
        } else if (IsNumberColumn(column) && digits) {
            line.Raw(column, value);
        } else if (value.empty() && (IsNumberColumn(column) || column == "image_crc")) {
            line.Null(column);
        } else {
            line.String(column, value);
        }
    }
    return line.Text() + "\n";
}

std::string RowCsvLine(const RecordRow& row) {
    // Through the one CSV writer, as ResultsCsvRow: a reader's words that begin like a formula stay text.
    std::vector<std::string> cells;
    for (const auto& column : RecordColumns()) {
        cells.push_back(row.Get(column));
    }
    return CsvRow(cells);
}

std::string RowHash(const std::string& prev, const RecordRow& row) {
    // The hashed text is the previous hash, then one "name=JSON-string" line per column, in
    // RecordColumns order. Any change to the columns or their order changes every hash.
    std::string text = prev + "\n";
    const auto& columns = RecordColumns();
    for (size_t i = 0; i < columns.size(); ++i) {
        const std::string& value = row.Get(columns[i]);
        // A column added after the chain began counts only when it holds something, so that the links of
        // records written before it keep their hashes.
        if (i >= kChainedColumnsOfVersion2 && value.empty()) {
            continue;
        }
        text += columns[i] + "=" + JsonString(value) + "\n";
    }
    return Sha256Hex(text);
}

std::optional<uint64_t> ParseRecordNumber(std::string_view text) {
    uint64_t value = 0;
    // Only plain digits pass, with no sign or spaces.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Values up to 18446744073709551615 pass from_chars. Anything above INT64_MAX
    // (9223372036854775807) is refused, so every accepted number fits a signed 64-bit integer.
    if (ec != std::errc() || end != text.data() + text.size() ||
        value > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        return std::nullopt;
    }
    return value;
}

Status CheckRecordRow(const RecordRow& row) {
    for (const auto& column : RecordColumns()) {
        const std::string& value = row.Get(column);
        // Empty number cells pass. The first bad cell stops the check, and its value is quoted cut
        // to 40 bytes.
        if (IsNumberColumn(column) && !value.empty() && !ParseRecordNumber(value)) {
            return Error{EINVAL, "record of " + row.Get("port") + " started " + row.Get("start") + ": " +
                                     column + " holds \"" + value.substr(0, 40) +
                                     "\", which is no whole number from 0 to 9223372036854775807"};
        }
    }
    return {};
}

} // namespace ostrel
