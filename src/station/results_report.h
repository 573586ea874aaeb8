// The report of a store's records: yield (passed of all) grouped by lot, image, station, position,
// operator, day or hour; failure reasons ranked by count (the Pareto list); one reader's history; and
// the check of the hash chain. Pure: rows in, figures and texts out.
#pragma once

#include "station/record_row.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ostrel {

struct YieldRow {
    std::string key;
    uint64_t passed = 0;
    uint64_t failed = 0;
};

struct YieldGroup {
    std::string by;             // "lot", "image", "station", "position", "operator", "day", "hour"
    std::vector<YieldRow> rows; // in key order
};

struct Report {
    uint64_t records = 0;
    uint64_t passed = 0;
    uint64_t failed = 0;
    std::vector<YieldGroup> groups;
    std::vector<YieldRow> reasons; // failed only, most frequent first
};

// The group names Report takes, in their usual order.
const std::vector<std::string>& ReportGroupNames();

// The report of rows, grouped by each name in by (each one of ReportGroupNames()).
Report MakeReport(const std::vector<RecordRow>& rows, const std::vector<std::string>& by);

// The report from counts a database added up: totals holds rows of result and reason, parts[i] rows of
// the columns by[i] keys on (the start cut to its day or hour) and result, each row with its count.
Report MakeReportFromParts(const std::vector<RecordRow>& totals,
                           const std::vector<std::vector<RecordRow>>& parts,
                           const std::vector<std::string>& by);

// The first record whose chain link is broken (its hash does not match its contents, or it does not
// name its station's previous record), as a sentence naming it; empty when the chain holds.
std::string FirstBrokenLink(const std::vector<RecordRow>& rows);

// Renderings of a report: a plain table, one JSON object (records, passed, failed, the groups and the
// reasons), CSV (group,key,passed,failed,yield with the formula guard), and one self-contained HTML page
// with SVG charts (yield per hour, the failure Pareto) that needs no network.
std::string ReportTable(const Report& report);
std::string ReportJson(const Report& report);
std::string ReportCsv(const Report& report);
std::string ReportHtml(const Report& report, const std::string& title);

// One reader's history: its records in order, one line each.
std::string HistoryTable(const std::vector<RecordRow>& rows);

} // namespace ostrel
