/*
 * Renders one StationRecord as a CSV row or a JSON line from a single ordered column table, so the
 * header, the row and the JSON keys cannot disagree on names or order. Each column maps a record
 * to a Cell that says whether the value is text, a number or the steps list, and whether it is
 * null. The CSV writer flattens every cell to text, while the JSON writer picks String, Raw, Null
 * or Array from the cell's kind. Steps are built outside the table because their two renderings
 * differ in shape, and a file-suffix check maps a results file name to one of the two formats.
 */
#include "station/results_record.h"

#include "base/hex_text.h"
#include "base/json_text.h"
#include "base/record_text.h"
#include "base/text.h"
#include "station/failure_cause.h"

namespace ostrel {
namespace {

const char* Verdict(bool passed) {
    return passed ? "PASS" : "FAIL";
}

std::string CrcText(const std::optional<uint32_t>& crc) {
    return crc ? HexNumber(*crc, 8) : std::string();
}

// Empty for a passed record even when cause is set; a failed record with no cause gets the one
// CauseFromReason derives from its reason, so callers that set only reason still fill the cause
// column.
std::string CauseOf(const StationRecord& r) {
    if (r.passed) {
        return {};
    }
    return r.cause.empty() ? CauseFromReason(r.reason) : r.cause;
}

// One column's value for a record: text (a quoted CSV cell, a JSON string, or JSON null where nothing is
// known), a number, or the steps (one CSV cell of text, a JSON array of objects).
struct Cell {
    enum class Kind { Text, Number, Steps };
    Kind kind = Kind::Text;
    std::string text;
    // Set only for values that are absent rather than empty: ResultsJsonLine then writes JSON
    // null, while the CSV row writes the text, which is empty in every null cell this file builds.
    bool null = false;
};

Cell Text(std::string text) {
    return Cell{Cell::Kind::Text, std::move(text), false};
}

Cell Number(uint64_t value) {
    return Cell{Cell::Kind::Number, std::to_string(value), false};
}

Cell MaybeNumber(const std::optional<uint64_t>& value) {
    // An absent value becomes a null Number cell with empty text, so CSV leaves the cell empty and
    // JSON writes null rather than a zero.
    return value ? Number(*value) : Cell{Cell::Kind::Number, {}, true};
}

// The columns of the results log, in order: the CSV header's names and the JSON line's keys.
struct Column {
    const char* name;
    Cell (*value)(const StationRecord&);
};

// Both the CSV header and every row iterate this array, and the JSON keys follow it too, so its
// order is the file format. Capture-free lambdas convert to the plain function pointer Column
// holds, which lets the array be constexpr.
constexpr Column kColumns[] = {
    {"time", [](const StationRecord& r) { return Text(r.time); }},
    {"host", [](const StationRecord& r) { return Text(r.host); }},
    {"port", [](const StationRecord& r) { return Text(r.port); }},
    {"by_id", [](const StationRecord& r) { return Text(r.byId); }},
    {"serial", [](const StationRecord& r) { return Text(r.serial); }},
    {"ver_before", [](const StationRecord& r) { return Text(r.versionBefore); }},
    {"ver_after", [](const StationRecord& r) { return Text(r.versionAfter); }},
    {"image", [](const StationRecord& r) { return Text(r.image); }},
    {"image_crc",
     [](const StationRecord& r) {
         // Null when the record has no CRC, so JSON writes null; otherwise the text is the CRC as
         // HexNumber renders it with width 8.
         return Cell{Cell::Kind::Text, CrcText(r.imageCrc), !r.imageCrc};
     }},
    {"steps",
     [](const StationRecord&) {
         // The cell is only a marker: ResultsCsvRow and ResultsJsonLine recognise Kind::Steps and
         // build the value themselves from the record.
         return Cell{Cell::Kind::Steps, {}, false};
     }},
    {"result", [](const StationRecord& r) { return Text(Verdict(r.passed)); }},
    {"reason", [](const StationRecord& r) { return Text(r.reason); }},
    {"duration_ms", [](const StationRecord& r) { return Number(r.durationMs); }},
    // Format version 2: appended, so that parsers of the first columns read on unchanged.
    {"format", [](const StationRecord&) { return Number(kRecordFormatVersion); }},
    {"run_id", [](const StationRecord& r) { return Text(r.runId); }},
    {"start", [](const StationRecord& r) { return Text(r.time); }},
    {"end", [](const StationRecord& r) { return Text(r.end); }},
    {"operator", [](const StationRecord& r) { return Text(r.operatorName); }},
    {"lot", [](const StationRecord& r) { return Text(r.lot); }},
    {"station", [](const StationRecord& r) { return Text(r.station); }},
    {"tool_version", [](const StationRecord& r) { return Text(r.toolVersion); }},
    {"recipe", [](const StationRecord& r) { return Text(r.recipe); }},
    {"recipe_sha256", [](const StationRecord& r) { return Text(r.recipeSha256); }},
    {"settings", [](const StationRecord& r) { return Text(r.settings); }},
    {"settings_sha256", [](const StationRecord& r) { return Text(r.settingsSha256); }},
    {"image_sha256", [](const StationRecord& r) { return Text(r.imageSha256); }},
    {"tag_data", [](const StationRecord& r) { return Text(r.tagData); }},
    {"export_file", [](const StationRecord& r) { return Text(r.exportFile); }},
    {"export_records", [](const StationRecord& r) { return MaybeNumber(r.exportRecords); }},
    {"reader_left", [](const StationRecord& r) { return Text(ReaderStateName(r.readerLeft)); }},
    {"failed_reply", [](const StationRecord& r) { return Text(r.failedReply); }},
    {"position", [](const StationRecord& r) { return MaybeNumber(r.position); }},
    // Format version 3.
    {"cause", [](const StationRecord& r) { return Text(CauseOf(r)); }},
};

// Joins the steps with "; ", each as name, verdict, duration and an optional parenthesised note;
// identify passing in 120 ms then flash failing in 5230 ms gives "identify PASS 120ms; flash FAIL
// 5230ms". A record with no steps gives an empty cell.
std::string StepsText(const StationRecord& r) {
    std::string steps;
    for (const auto& step : r.steps) {
        steps += (steps.empty() ? "" : "; ") + std::string(StepName(step.kind)) + " " + Verdict(step.passed) +
                 " " + std::to_string(step.durationMs) + "ms" +
                 (step.note.empty() ? "" : " (" + step.note + ")");
    }
    return steps;
}

// The size check comes first so the subtraction cannot wrap when the text is shorter than the
// suffix; "DATA.CSV" matches ".csv".
bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && EqualNoCase(text.substr(text.size() - suffix.size()), suffix);
}

// One object per step with step, result and ms keys; note is added only when non-empty, so a step
// without one carries no note key.
JsonArray StepsJson(const StationRecord& r) {
    JsonArray steps;
    for (const auto& step : r.steps) {
        JsonObject object;
        object.String("step", StepName(step.kind))
            .String("result", Verdict(step.passed))
            .Number("ms", step.durationMs);
        if (!step.note.empty()) {
            object.String("note", step.note);
        }
        steps.Object(std::move(object));
    }
    return steps;
}

} // namespace

// Unknown, and any value outside the named ones, falls through to "unknown".
const char* ReaderStateName(ReaderState state) {
    switch (state) {
    case ReaderState::Application:
        return "application";
    case ReaderState::Bootloader:
        return "bootloader";
    case ReaderState::Untouched:
        return "untouched";
    case ReaderState::Unknown:
        break;
    }
    return "unknown";
}

// Each suffix is compared without case, so "runs.JSONL" matches ".jsonl"; any other name gives
// nullopt and leaves the choice to the caller.
std::optional<ResultsFormat> ResultsFormatFor(std::string_view path) {
    if (EndsWithNoCase(path, ".csv")) {
        return ResultsFormat::Csv;
    }
    for (const char* suffix : {".jsonl", ".ndjson", ".json"}) {
        if (EndsWithNoCase(path, suffix)) {
            return ResultsFormat::JsonLines;
        }
    }
    return std::nullopt;
}

std::string ResultsCsvHeader() {
    std::vector<std::string> names;
    for (const Column& column : kColumns) {
        names.emplace_back(column.name);
    }
    return CsvRow(names);
}

std::string ResultsCsvRow(const StationRecord& r) {
    // Every cell through the one CSV writer: a reader's words (VER, its serial number, a failed reply)
    // that begin like a formula are kept as text, as every CSV of the programs keeps them.
    std::vector<std::string> cells;
    for (const Column& column : kColumns) {
        const Cell cell = column.value(r);
        // Every other cell contributes its text, so null cells come out empty.
        cells.push_back(cell.kind == Cell::Kind::Steps ? StepsText(r) : cell.text);
    }
    return CsvRow(cells);
}

std::string ResultsJsonLine(const StationRecord& r) {
    JsonObject line;
    for (const Column& column : kColumns) {
        const Cell cell = column.value(r);
        switch (cell.kind) {
        case Cell::Kind::Text:
            // A null text cell, such as image_crc without a CRC, becomes null rather than an empty
            // string.
            cell.null ? line.Null(column.name) : line.String(column.name, cell.text);
            break;
        case Cell::Kind::Number:
            // Number text is written raw so it appears unquoted: duration_ms 5230 comes out as
            // 5230, not "5230".
            cell.null ? line.Null(column.name) : line.Raw(column.name, cell.text);
            break;
        case Cell::Kind::Steps:
            line.Array(column.name, StepsJson(r));
            break;
        }
    }
    // The trailing LF ends the record's line in a JSON Lines file.
    return line.Text() + "\n";
}

} // namespace ostrel
