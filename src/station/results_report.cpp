/*
 * Turns rows read from a results store into report figures and plain text. MakeReport walks the
 * rows once, classifying each by result and cause as passed, failed, stopped or locked, and adds
 * its count to the totals, to one map per grouping name, to the reason tally and, for failures, to
 * a cause-to-reason tally. The maps then become key-ordered groups and count-ordered reasons and
 * causes. MakeReportFromParts reuses it on pre-counted rows, FirstBrokenLink and MissingTails
 * check each station's hash chain against the rows and recorded heads, and ReportTable and
 * HistoryTable render padded text.
 */
#include "station/results_report.h"

#include "base/shown_text.h"
#include "base/utf8.h"
#include "station/failure_cause.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace ostrel {
namespace {

// A hash shorter than 12 characters comes back whole, since substr clamps the count.
std::string ShortHash(const std::string& sha) {
    return sha.substr(0, 12);
}

// Both '/' and '\' count as separators; a path with neither is returned as is.
std::string LastPart(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The start column falls back to time when empty. For a start of the form "YYYY-MM-DDTHH:MM:SSZ",
// day keeps "YYYY-MM-DD" and hour gives "YYYY-MM-DDTHH:00Z". Image and recipe join the name (the
// recipe's file name only) with the first 12 hash characters. Any other name is that column's
// value.
std::string KeyFor(const RecordRow& row, const std::string& by) {
    const std::string& start = row.Get("start").empty() ? row.Get("time") : row.Get("start");
    if (by == "day") {
        return start.substr(0, 10);
    }
    if (by == "hour") {
        // UTC, as every time a record holds: the Z says so.
        return start.size() >= 13 ? start.substr(0, 13) + ":00Z" : start;
    }
    if (by == "image" || by == "recipe") {
        const std::string& sha = row.Get(by + "_sha256");
        const std::string name = by == "image" ? row.Get("image") : LastPart(row.Get("recipe"));
        // Empty only when both name and hash are empty, which MakeReport shows as (none); a hash
        // without a name gives a key that begins with a blank.
        return name.empty() && sha.empty() ? std::string() : name + (sha.empty() ? "" : " " + ShortHash(sha));
    }
    return row.Get(by);
}

enum class Outcome { Passed, Failed, Stopped, Locked };

// A result other than PASS is judged by its cause: the stopped and locked causes are kept apart so
// they do not lower the yield of readers judged, and every other cause, the empty one included, is
// a failure.
Outcome OutcomeOf(const RecordRow& row, const std::string& cause) {
    if (row.Get("result") == "PASS") {
        return Outcome::Passed;
    }
    return cause == kCauseStopped  ? Outcome::Stopped
           : cause == kCauseLocked ? Outcome::Locked
                                   : Outcome::Failed;
}

// Locked shares the stopped field of a YieldRow; only passed and failed carry a verdict.
void Count(YieldRow& cell, Outcome outcome, uint64_t count) {
    (outcome == Outcome::Passed   ? cell.passed
     : outcome == Outcome::Failed ? cell.failed
                                  : cell.stopped) += count;
}

// One decimal and a percent sign: 2 of 3 gives "66.7%".
std::string Percent(double value) {
    char text[16];
    std::snprintf(text, sizeof text, "%.1f%%", value);
    return text;
}

// text padded with blanks to width characters (cut first when longer), its control characters shown
// as escapes first, so that the columns stay in line.
std::string Padded(const std::string& text, size_t width) {
    std::string cut = CutText(EscapeControls(text), width);
    // Width is counted in characters, not bytes, so multi-byte UTF-8 text pads to the same column
    // as ASCII.
    const size_t shown = CharacterCount(cut);
    return cut + std::string(shown < width ? width - shown : 0, ' ');
}

std::string RightAligned(const std::string& text, size_t width) {
    // Counts bytes, which matches characters for the ASCII Percent text it aligns here.
    return std::string(text.size() < width ? width - text.size() : 0, ' ') + text;
}

// A number wider than width is printed whole and pushes the rest of the row out of line.
std::string Counted(uint64_t value, int width) {
    char text[32];
    std::snprintf(text, sizeof text, "%*llu", width, static_cast<unsigned long long>(value));
    return text;
}

} // namespace

const std::vector<std::string>& ReportGroupNames() {
    static const std::vector<std::string> names = {"lot",      "image",  "station", "position",
                                                   "operator", "recipe", "day",     "hour"};
    return names;
}

// Stopped and locked are left out of the base: 90 passed, 10 failed and 50 stopped gives 90.0;
// with none judged it is 0 rather than a division by zero.
double YieldPercent(const YieldRow& row) {
    const uint64_t judged = row.passed + row.failed;
    return judged == 0 ? 0.0 : 100.0 * static_cast<double>(row.passed) / static_cast<double>(judged);
}

// The same 90, 10 and 50 give 60.0, since every record is in the base.
double YieldOfAllPercent(const YieldRow& row) {
    const uint64_t all = row.passed + row.failed + row.stopped;
    return all == 0 ? 0.0 : 100.0 * static_cast<double>(row.passed) / static_cast<double>(all);
}

// Reads a stored row's columns the way CauseOf reads a record, so a row with an empty cause column
// still gets the cause its reason names.
std::string CauseOfRow(const RecordRow& row) {
    if (row.Get("result") == "PASS") {
        return {};
    }
    const std::string& cause = row.Get("cause");
    return cause.empty() ? CauseFromReason(row.Get("reason")) : cause;
}

std::string CutText(const std::string& text, size_t maxChars) {
    if (CharacterCount(text) <= maxChars) {
        return text;
    }
    const size_t keep = maxChars > 3 ? maxChars - 3 : 0;
    size_t at = 0;
    for (size_t chars = 0; chars < keep && at < text.size(); ++chars) {
        // Advances one whole UTF-8 character at a time so the cut never splits one; a malformed
        // byte, for which the length is 0, is stepped over as one character so the loop always
        // moves on.
        const size_t length = WellFormedLength(text, at);
        at += length == 0 ? 1 : length;
    }
    return text.substr(0, at) + "...";
}

Report MakeReport(const std::vector<RecordRow>& rows, const std::vector<std::string>& by) {
    Report report;
    // One map per grouping name, keyed by group key; std::map yields the key order YieldGroup
    // promises.
    std::vector<std::map<std::string, YieldRow>> groups(by.size());
    std::map<std::string, uint64_t> reasons;
    std::map<std::string, std::map<std::string, uint64_t>> causes; // cause -> reason -> count
    for (const auto& row : rows) {
        const std::string cause = CauseOfRow(row);
        const Outcome outcome = OutcomeOf(row, cause);
        // A row can stand for many records, as the pre-counted rows MakeReportFromParts passes do,
        // so every tally adds row.count rather than 1.
        report.records += row.count;
        switch (outcome) {
        case Outcome::Passed:
            report.passed += row.count;
            break;
        case Outcome::Failed:
            report.failed += row.count;
            // Only failed records feed the cause list; stopped and locked ones reach reasons but
            // not causes.
            causes[cause][row.Get("reason")] += row.count;
            break;
        case Outcome::Stopped:
            report.stopped += row.count;
            break;
        case Outcome::Locked:
            report.locked += row.count;
            break;
        }
        for (size_t i = 0; i < by.size(); ++i) {
            Count(groups[i][KeyFor(row, by[i])], outcome, row.count);
        }
        if (outcome != Outcome::Passed) {
            // Every record that did not pass, stopped and locked included, is tallied here; an
            // empty reason counts as "(no reason)".
            reasons[row.Get("reason").empty() ? "(no reason)" : row.Get("reason")] += row.count;
        }
    }
    for (size_t i = 0; i < by.size(); ++i) {
        YieldGroup group{by[i], {}};
        for (auto& [key, cell] : groups[i]) {
            // An empty key, such as a record with no lot, is shown as "(none)".
            cell.key = key.empty() ? "(none)" : key;
            group.rows.push_back(cell);
        }
        report.groups.push_back(std::move(group));
    }
    for (const auto& [reason, count] : reasons) {
        // The count goes in the failed field, which the sort below orders by.
        report.reasons.push_back(YieldRow{reason, 0, count, 0});
    }
    // stable_sort keeps the map's alphabetical order among equal counts, so the ranking is
    // repeatable.
    std::stable_sort(report.reasons.begin(), report.reasons.end(),
                     [](const YieldRow& a, const YieldRow& b) { return a.failed > b.failed; });
    for (const auto& [cause, byReason] : causes) {
        CauseRow row{cause, 0, {}};
        std::vector<std::pair<std::string, uint64_t>> examples(byReason.begin(), byReason.end());
        std::stable_sort(examples.begin(), examples.end(),
                         [](const auto& a, const auto& b) { return a.second > b.second; });
        for (const auto& [reason, count] : examples) {
            row.count += count;
            // Every reason adds to the cause's total, but only the first kCauseExamples non-empty
            // ones, in count order, become examples.
            if (row.examples.size() < kCauseExamples && !reason.empty()) {
                row.examples.push_back(reason);
            }
        }
        report.causes.push_back(std::move(row));
    }
    std::stable_sort(report.causes.begin(), report.causes.end(),
                     [](const CauseRow& a, const CauseRow& b) { return a.count > b.count; });
    return report;
}

Report MakeReportFromParts(const std::vector<RecordRow>& totals,
                           const std::vector<std::vector<RecordRow>>& parts,
                           const std::vector<std::string>& by) {
    // Totals pass no grouping names, giving only the overall counts and the cause and reason
    // lists; each part then makes a one-name report whose single group is moved in. Parts beyond
    // by, or names beyond parts, are ignored.
    Report report = MakeReport(totals, {});
    for (size_t i = 0; i < by.size() && i < parts.size(); ++i) {
        report.groups.push_back(std::move(MakeReport(parts[i], {by[i]}).groups[0]));
    }
    return report;
}

// Each station's chain is followed on its own in row order: a station's first row must have an
// empty prevSha256, which is what operator[] gives an unseen station, each later row must name its
// predecessor's sha256, and RowHash over prevSha256 and the row must equal its stored sha256.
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
        // Checked after the link, so a removed or inserted record is reported as a broken link
        // rather than as changed contents.
        if (RowHash(row.prevSha256, row) != row.sha256) {
            return name + ": its contents do not match its hash (changed after it was written)";
        }
        last[station] = row.sha256;
    }
    return {};
}

// Counts each station's rows and keeps its last hash, then compares each head: equal count and
// last hash mean the chain reaches its head. Fewer rows mean records cut off the end; any other
// mismatch means the last record is not the one written last. Stations still in seen after the
// heads have rows but no head.
std::vector<std::string> MissingTails(const std::vector<RecordRow>& rows,
                                      const std::vector<ChainHead>& heads) {
    struct Seen {
        uint64_t records = 0;
        std::string last;
    };
    std::map<std::string, Seen> seen;
    for (const auto& row : rows) {
        Seen& station = seen[row.Get("station")];
        ++station.records;
        station.last = row.sha256;
    }
    std::vector<std::string> missing;
    for (const auto& head : heads) {
        // Copied, then erased so the final loop reports only stations without a head; a head with
        // no rows compares against zero records.
        const Seen there = seen.count(head.station) != 0 ? seen[head.station] : Seen{};
        seen.erase(head.station);
        if (there.records == head.records && there.last == head.lastSha256) {
            continue;
        }
        const std::string name = "station " + head.station + ": ";
        if (there.records < head.records) {
            // A head of 10 records with 7 present gives "3 records after the last one present are
            // missing (10 written, 7 there)".
            const uint64_t gone = head.records - there.records;
            missing.push_back(name + std::to_string(gone) + (gone == 1 ? " record" : " records") +
                              " after the last one present " + (gone == 1 ? "is" : "are") + " missing (" +
                              std::to_string(head.records) + " written, " + std::to_string(there.records) +
                              " there)");
        } else {
            missing.push_back(name + "its last record is not the one it wrote last (" +
                              std::to_string(head.records) + " written, " + std::to_string(there.records) +
                              " there)");
        }
    }
    for (const auto& [station, there] : seen) {
        missing.push_back("station " + station + ": " + std::to_string(there.records) +
                          " records with no chain head (put in past the store)");
    }
    return missing;
}

std::string ReportTable(const Report& report) {
    // Stopped and locked are merged into the stopped field so the yield of all counts both.
    const YieldRow all{"", report.passed, report.failed, report.stopped + report.locked};
    std::string out = "Records " + std::to_string(report.records) + ": passed " +
                      std::to_string(report.passed) + ", failed " + std::to_string(report.failed) +
                      ", stopped " + std::to_string(report.stopped) + ", locked " +
                      std::to_string(report.locked) + "\n" + "Yield " + Percent(YieldPercent(all)) +
                      " of readers judged (" + Percent(YieldOfAllPercent(all)) + " of all records)\n";
    for (const auto& group : report.groups) {
        out += "\n" +
               Padded("by " + group.by + (group.by == "hour" || group.by == "day" ? " (UTC)" : ""), 40) +
               "   passed   failed  stopped    yield\n";
        for (const auto& row : group.rows) {
            out += Padded(row.key, 40) + " " + Counted(row.passed, 8) + " " + Counted(row.failed, 8) + " " +
                   Counted(row.stopped, 8) + " " + RightAligned(Percent(YieldPercent(row)), 8) + "\n";
        }
    }
    if (!report.causes.empty()) {
        out += "\nFailure causes, most frequent first\n";
        for (const auto& cause : report.causes) {
            // Only the most frequent example reason is shown, cut to 80 characters.
            out += Counted(cause.count, 8) + "  " + cause.cause +
                   (cause.examples.empty() ? "" : "  (" + CutText(cause.examples.front(), 80) + ")") + "\n";
        }
    }
    if (!report.openRuns.empty()) {
        out += "\nRuns ended without closing (or still running)\n";
        for (const auto& run : report.openRuns) {
            out += "  " + run.runId + "  station " + run.station + " on " + run.host + ", started " +
                   run.start + "\n";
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
    // No rows give a sentence rather than an empty string.
    return out.empty() ? "No records of this reader\n" : out;
}

} // namespace ostrel
