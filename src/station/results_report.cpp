#include "station/results_report.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace ostrel {
namespace {

std::string KeyFor(const RecordRow& row, const std::string& by) {
    const std::string& start = row.Get("start").empty() ? row.Get("time") : row.Get("start");
    if (by == "day") {
        return start.substr(0, 10);
    }
    if (by == "hour") {
        return start.size() >= 13 ? start.substr(0, 13) + ":00" : start;
    }
    if (by == "image") {
        const std::string& sha = row.Get("image_sha256");
        const std::string& image = row.Get("image");
        return image.empty() && sha.empty() ? std::string()
                                            : image + (sha.empty() ? "" : " " + sha.substr(0, 12));
    }
    return row.Get(by);
}

std::string Percent(uint64_t passed, uint64_t all) {
    char text[16];
    std::snprintf(text, sizeof text, "%.1f%%",
                  all == 0 ? 0.0 : 100.0 * static_cast<double>(passed) / static_cast<double>(all));
    return text;
}

} // namespace

const std::vector<std::string>& ReportGroupNames() {
    static const std::vector<std::string> names = {"lot",      "image", "station", "position",
                                                   "operator", "day",   "hour"};
    return names;
}

Report MakeReport(const std::vector<RecordRow>& rows, const std::vector<std::string>& by) {
    Report report;
    std::vector<std::map<std::string, YieldRow>> groups(by.size());
    std::map<std::string, uint64_t> reasons;
    for (const auto& row : rows) {
        const bool passed = row.Get("result") == "PASS";
        report.records += row.count;
        (passed ? report.passed : report.failed) += row.count;
        for (size_t i = 0; i < by.size(); ++i) {
            auto& cell = groups[i][KeyFor(row, by[i])];
            (passed ? cell.passed : cell.failed) += row.count;
        }
        if (!passed) {
            reasons[row.Get("reason").empty() ? "(no reason)" : row.Get("reason")] += row.count;
        }
    }
    for (size_t i = 0; i < by.size(); ++i) {
        YieldGroup group{by[i], {}};
        for (auto& [key, cell] : groups[i]) {
            cell.key = key.empty() ? "(none)" : key;
            group.rows.push_back(cell);
        }
        report.groups.push_back(std::move(group));
    }
    for (const auto& [reason, count] : reasons) {
        report.reasons.push_back(YieldRow{reason, 0, count});
    }
    std::stable_sort(report.reasons.begin(), report.reasons.end(),
                     [](const YieldRow& a, const YieldRow& b) { return a.failed > b.failed; });
    return report;
}

Report MakeReportFromParts(const std::vector<RecordRow>& totals,
                           const std::vector<std::vector<RecordRow>>& parts,
                           const std::vector<std::string>& by) {
    Report report = MakeReport(totals, {});
    for (size_t i = 0; i < by.size() && i < parts.size(); ++i) {
        report.groups.push_back(std::move(MakeReport(parts[i], {by[i]}).groups[0]));
    }
    return report;
}

std::string FirstBrokenLink(const std::vector<RecordRow>& rows) {
    std::map<std::string, std::string> last; // station -> its last record's hash
    for (const auto& row : rows) {
        const std::string& station = row.Get("station");
        const std::string expected = last[station];
        const std::string name = "record " + std::to_string(row.id) + " (station " + station + ", port " +
                                 row.Get("port") + ", started " + row.Get("start") + ")";
        if (row.prevSha256 != expected) {
            return name + ": its link to the station's previous record is broken (a record before it was "
                          "removed, changed or put in)";
        }
        if (RowHash(row.prevSha256, row) != row.sha256) {
            return name + ": its contents do not match its hash (changed after it was written)";
        }
        last[station] = row.sha256;
    }
    return {};
}

std::string ReportTable(const Report& report) {
    std::string out = "Records " + std::to_string(report.records) + ", passed " +
                      std::to_string(report.passed) + ", failed " + std::to_string(report.failed) +
                      ", yield " + Percent(report.passed, report.records) + "\n";
    char line[512];
    for (const auto& group : report.groups) {
        std::snprintf(line, sizeof line, "\n%-40s %8s %8s %8s\n", ("by " + group.by).c_str(), "passed",
                      "failed", "yield");
        out += line;
        for (const auto& row : group.rows) {
            std::snprintf(line, sizeof line, "%-40s %8llu %8llu %8s\n", row.key.substr(0, 40).c_str(),
                          static_cast<unsigned long long>(row.passed),
                          static_cast<unsigned long long>(row.failed),
                          Percent(row.passed, row.passed + row.failed).c_str());
            out += line;
        }
    }
    if (!report.reasons.empty()) {
        out += "\nFailure reasons, most frequent first\n";
        for (const auto& reason : report.reasons) {
            std::snprintf(line, sizeof line, "%8llu  %s\n", static_cast<unsigned long long>(reason.failed),
                          reason.key.c_str());
            out += line;
        }
    }
    return out;
}

std::string HistoryTable(const std::vector<RecordRow>& rows) {
    std::string out;
    for (const auto& row : rows) {
        out += row.Get("start") + "  " + row.Get("station") + "  " + row.Get("port") + "  " +
               row.Get("result") + "  " + row.Get("ver_after") +
               (row.Get("reason").empty() ? "" : "  " + row.Get("reason")) + "\n";
    }
    return out.empty() ? "No records of this reader\n" : out;
}

} // namespace ostrel
