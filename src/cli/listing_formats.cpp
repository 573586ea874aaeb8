/*
 * Renders the record lines of a database listing for scripts, as LF lines, CSV or one-line JSON,
 * and checks whether any part would be cut in the spreadsheet. Every rendering splits the text
 * with SplitRecordLines, and CSV and JSON split each line into cells with SplitRecordLine. Both
 * then name the cells from one shared column table.
 */
#include "cli/listing_formats.h"

#include "base/json_text.h"
#include "base/record_text.h"
#include "base/text.h"
#include "reader/database_export.h"
#include "reader/reply_forms.h"
#include "serial/line_assembler.h"

#include <array>
#include <cstdio>

namespace ostrel::cli {
namespace {

// The columns of a record line: the CSV header's name and the JSON key of each field, in order.
struct ListingColumn {
    const char* csvName;
    const char* jsonKey;
};
// One entry per cell in the order SplitRecordLine yields them; CSV header and JSON keys both index
// this table.
constexpr std::array<ListingColumn, kDatabaseColumns> kColumns{{{"Index", "index"},
                                                                {"UID", "uid"},
                                                                {"Data", "data"},
                                                                {"Temperature", "temperature"},
                                                                {"Date", "date"},
                                                                {"Time", "time"}}};

} // namespace

std::string ListingRecords(std::string_view text) {
    return DatabaseRecords(text);
}

std::string ListingWithLf(std::string_view text) {
    std::string out;
    // SplitRecordLines yields each complete line without its end, so every line gets exactly one
    // LF.
    for (const auto line : SplitRecordLines(text)) {
        out.append(line);
        out += '\n';
    }
    return out;
}

std::string ListingCsv(std::string_view text) {
    std::vector<std::string> names;
    for (size_t i = 0; i < kDatabaseColumns; ++i) {
        names.emplace_back(kColumns[i].csvName);
    }
    // The header row is always written, so a listing without records still gives a one-line CSV.
    std::string out = CsvRow(names);
    for (const auto line : SplitRecordLines(text)) {
        const DatabaseRow row = SplitRecordLine(line);
        out += CsvRow(std::vector<std::string>(row.begin(), row.end()));
    }
    return out;
}

std::string ListingJson(std::string_view text) {
    JsonArray records;
    for (const auto line : SplitRecordLines(text)) {
        const DatabaseRow row = SplitRecordLine(line);
        JsonObject record;
        for (size_t i = 0; i < kDatabaseColumns; ++i) {
            // Every cell is a JSON string, the index and temperature included.
            record.String(kColumns[i].jsonKey, row[i]);
        }
        records.Object(record);
    }
    // count is the number of record objects appended above; the trailing LF ends the single output
    // line.
    return JsonObject().Raw("records", records.Text()).Number("count", records.Size()).Text() + "\n";
}

std::string ListingCutReason(std::string_view text) {
    const auto lines = SplitRecordLines(text);
    // The row limit is checked before any line, so an over-long listing is reported by its size
    // alone.
    if (lines.size() > kMaxDatabaseRows) {
        return std::to_string(lines.size()) + " records, more than the " + std::to_string(kMaxDatabaseRows) +
               " rows the spreadsheet holds";
    }
    for (size_t i = 0; i < lines.size(); ++i) {
        // A line at the limit counts too, since a line cut on receipt ends exactly there.
        if (lines[i].size() >= kMaxLineLength) {
            return "line " + std::to_string(i + 1) + " reached " + std::to_string(kMaxLineLength) +
                   " characters and may have been cut on receipt";
        }
        size_t fields = 0;
        for (std::string_view rest = lines[i];; ++fields) {
            const size_t comma = rest.find(',');
            // With no comma left, substr takes the rest whole, so the last field is checked too.
            if (rest.substr(0, comma).size() > kMaxFieldLength) {
                return "line " + std::to_string(i + 1) + " has a field longer than the " +
                       std::to_string(kMaxFieldLength) + " characters a cell keeps";
            }
            if (comma == std::string_view::npos) {
                break;
            }
            rest.remove_prefix(comma + 1);
        }
        // fields counts commas: six fields have five and pass, seven have six and are reported.
        if (fields >= kDatabaseColumns) {
            return "line " + std::to_string(i + 1) + " has more than " + std::to_string(kDatabaseColumns) +
                   " fields";
        }
    }
    return {};
}

} // namespace ostrel::cli
