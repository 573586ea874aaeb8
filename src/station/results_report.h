// The report of a store's records: yield grouped by lot, image, station, position, operator, recipe, day
// or hour (UTC); failure causes ranked by count (the Pareto list) with example reasons; runs that never
// closed; one reader's history; and the check of the hash chain. Readers stopped or locked are counted
// apart from failed ones: the yield is passed of passed and failed, and the yield of all counts them in
// too. Pure: rows in, figures and texts out.
#pragma once

#include "station/record_row.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ostrel {

struct YieldRow {
    std::string key;
    uint64_t passed = 0;
    uint64_t failed = 0;  // failed readers
    uint64_t stopped = 0; // stopped or locked: no verdict on the reader
};

struct YieldGroup {
    std::string by;             // one of ReportGroupNames()
    std::vector<YieldRow> rows; // in key order
};

// One cause of failure and how often it was seen, with up to kCauseExamples of its reasons (the most
// frequent first).
struct CauseRow {
    std::string cause;
    uint64_t count = 0;
    std::vector<std::string> examples;
};
inline constexpr size_t kCauseExamples = 3;

// A run whose record still says "running": one that runs now, or one that ended without closing (a
// killed process, a lost power).
struct OpenRun {
    std::string runId;
    std::string station;
    std::string host;
    std::string start;
};

struct Report {
    uint64_t records = 0;
    uint64_t passed = 0;
    uint64_t failed = 0;  // failed readers
    uint64_t stopped = 0; // stopped (a signal, the operator)
    uint64_t locked = 0;  // locked positions
    std::vector<YieldGroup> groups;
    std::vector<CauseRow> causes; // failed readers' causes, most frequent first
    std::vector<YieldRow>
        reasons; // every failed record's reason (stopped and locked too), most frequent first
    std::vector<OpenRun> openRuns;
};

// The group names Report takes, in their usual order.
const std::vector<std::string>& ReportGroupNames();

// passed of passed and failed, and passed of every record, in percent (0 when there is none).
double YieldPercent(const YieldRow& row);
double YieldOfAllPercent(const YieldRow& row);

// The cause of a row: its cause column, else (a record of an older program) the cause its reason names;
// empty for a passed record.
std::string CauseOfRow(const RecordRow& row);

// The report of rows, grouped by each name in by (each one of ReportGroupNames()).
Report MakeReport(const std::vector<RecordRow>& rows, const std::vector<std::string>& by);

// The report from counts a database added up: totals holds rows of result, cause and reason, parts[i]
// rows of the columns by[i] keys on (the start cut to its day or hour), result and cause, each row with
// its count.
Report MakeReportFromParts(const std::vector<RecordRow>& totals,
                           const std::vector<std::vector<RecordRow>>& parts,
                           const std::vector<std::string>& by);

// The first record whose chain link is broken (its hash does not match its contents, or it does not
// name its station's previous record), as a sentence naming it; empty when the chain holds.
std::string FirstBrokenLink(const std::vector<RecordRow>& rows);

// Where each station's chain ends, as the store recorded it with each record written.
struct ChainHead {
    std::string station;
    uint64_t records = 0;
    std::string lastSha256;
};

// Each station whose chain, intact so far, ends before its head (records cut off its end) or whose
// records have no head, as a sentence; empty when every chain reaches its head.
std::vector<std::string> MissingTails(const std::vector<RecordRow>& rows,
                                      const std::vector<ChainHead>& heads);

// Renderings of a report: a plain table, one JSON object (records, passed, failed, stopped, locked, the
// groups, the causes, the reasons, the open runs), CSV (group,key,passed,failed,stopped, every cell
// through the guarded writer), and one self-contained HTML page with SVG charts that needs no network.
// The table's texts from the store are shown as they are: the caller filters them for a terminal.
std::string ReportTable(const Report& report);
std::string ReportJson(const Report& report);
std::string ReportCsv(const Report& report);
std::string ReportHtml(const Report& report, const std::string& title);

// One reader's history: its records in order, one line each.
std::string HistoryTable(const std::vector<RecordRow>& rows);

// text cut to at most maxChars characters (UTF-8), "..." in place of what was cut; never inside a
// character.
std::string CutText(const std::string& text, size_t maxChars);

} // namespace ostrel
