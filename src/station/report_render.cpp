// The report's machine-readable and browser renderings (the plain table is in results_report.cpp).
#include "base/json_text.h"
#include "base/record_text.h"
#include "station/results_report.h"

#include <algorithm>
#include <cstdio>

namespace ostrel {
namespace {

// Every text of the page from a store (keys, causes, reasons, the title) goes through here.
std::string Html(std::string_view text) {
    // Escapes the five characters that can end element text or a quoted attribute, e.g. "a<b &
    // 'c'" becomes "a&lt;b &amp; &#39;c&#39;".
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// One decimal through snprintf, e.g. 200/3 = 66.666… becomes "66.7"; the same text serves bar
// widths, figures, JSON values and CSV cells.
std::string Fixed1(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// Only the hour and day groups are marked UTC, e.g. "day" gives "day (UTC)" while "station" stays
// as it is.
std::string GroupTitle(const std::string& by) {
    return by == "hour" || by == "day" ? by + " (UTC)" : by;
}

// One horizontal bar: the label in full (it wraps on a narrow screen, never cut), a bar as wide as
// share (0 to 1) of the track, and the figure.
std::string Bar(const std::string& label, double share, const std::string& figure, const char* colour) {
    // The share is clamped to 0..1 so no fill overruns its track or gets a negative width, e.g.
    // 0.873 gives width:87.3%; figure goes in unescaped, and every caller here builds it from
    // numbers and fixed markup.
    return "<div class='bar'><div class='label'>" + Html(label) +
           "</div><div class='track'><div class='fill' "
           "style='width:" +
           Fixed1(100.0 * std::clamp(share, 0.0, 1.0)) + "%;background:" + colour +
           "'></div></div><div class='figure'>" + figure + "</div></div>\n";
}

std::string YieldBars(const YieldGroup& group, const std::string& title) {
    std::string out = "<h2>" + Html(title) + "</h2>\n<div class='chart'>\n";
    for (const auto& row : group.rows) {
        const double yield = YieldPercent(row);
        // The figure's "of" count is passed plus failed, the readers with a verdict; the colour is
        // green from 95 %, amber from 80 % and red below, so 94.9 % is amber.
        out += Bar(row.key, yield / 100.0,
                   Fixed1(yield) + " % <span class='of'>of " + std::to_string(row.passed + row.failed) +
                       "</span>",
                   yield >= 95.0   ? "#2e8b57"
                   : yield >= 80.0 ? "#d4a017"
                                   : "#c0392b");
    }
    return out + "</div>\n";
}

std::string CausePareto(const Report& report) {
    // An empty cause list gives a sentence instead of a chart, which also keeps front() below from
    // reading an empty list.
    if (report.causes.empty()) {
        return "<h2>Failure causes</h2>\n<p>No reader failed.</p>\n";
    }
    std::string out = "<h2>Failure causes (Pareto)</h2>\n<div class='chart'>\n";
    // Bars are scaled to the first cause's count, so that cause fills its track: counts 8 and 4
    // give shares 1.0 and 0.5.
    const double top = static_cast<double>(report.causes.front().count);
    uint64_t running = 0;
    for (const auto& cause : report.causes) {
        running += cause.count;
        // The running total as a share of all failed readers: with 10 failed and causes of 6 and
        // 3, the figures read 60.0 then 90.0 % cum.; no failures gives 0 rather than a division by
        // zero.
        const double cumulative =
            report.failed == 0 ? 0.0
                               : 100.0 * static_cast<double>(running) / static_cast<double>(report.failed);
        out +=
            Bar(cause.cause, static_cast<double>(cause.count) / top,
                std::to_string(cause.count) + " <span class='of'>(" + Fixed1(cumulative) + " % cum.)</span>",
                "#c0392b");
    }
    // The second section lists each cause again with its example reasons, each escaped in a div of
    // its own.
    out += "</div>\n<h2>Causes and their reasons</h2>\n<table><tr><th>cause</th><th>readers</th>"
           "<th class='text'>example reasons</th></tr>\n";
    for (const auto& cause : report.causes) {
        std::string examples;
        for (const auto& reason : cause.examples) {
            examples += "<div>" + Html(reason) + "</div>";
        }
        out += "<tr><td>" + Html(cause.cause) + "</td><td>" + std::to_string(cause.count) +
               "</td><td class='text'>" + examples + "</td></tr>\n";
    }
    return out + "</table>\n";
}

std::string YieldTable(const YieldGroup& group) {
    // Both the heading and the first column use the group's title; the stopped-or-locked column
    // shows the row's stopped count.
    std::string out = "<h2>Yield by " + Html(GroupTitle(group.by)) + "</h2>\n<table><tr><th>" +
                      Html(GroupTitle(group.by)) +
                      "</th><th>passed</th><th>failed</th><th>stopped or locked</th><th>yield</th>"
                      "<th>yield of all</th></tr>\n";
    for (const auto& r : group.rows) {
        out += "<tr><td>" + Html(r.key) + "</td><td>" + std::to_string(r.passed) + "</td><td>" +
               std::to_string(r.failed) + "</td><td>" + std::to_string(r.stopped) + "</td><td>" +
               Fixed1(YieldPercent(r)) + " %</td><td>" + Fixed1(YieldOfAllPercent(r)) + " %</td></tr>\n";
    }
    return out + "</table>\n";
}

// The style is inlined so the page is one file; below 600 px wide a bar's track moves to a second
// row under its label and figure.
const char* const kPageStyle =
    "body{font-family:system-ui,sans-serif;margin:16px;color:#222;max-width:1100px}"
    "h1{font-size:1.4em;overflow-wrap:anywhere}h2{font-size:1.1em;margin-top:1.6em}"
    ".tiles{display:flex;flex-wrap:wrap;gap:10px}.tile{border:1px solid #ccc;border-radius:6px;"
    "padding:8px 14px;min-width:110px}.tile b{display:block;font-size:1.5em}"
    ".chart{max-width:900px}.bar{display:grid;grid-template-columns:280px 1fr 150px;"
    "gap:8px;align-items:center;margin:3px "
    "0}.label{overflow-wrap:anywhere}.track{background:#eee;height:16px;"
    "border-radius:3px}.fill{height:16px;border-radius:3px}.figure{white-space:nowrap}.of{color:#777}"
    "table{border-collapse:collapse;margin-top:4px}td,th{border:1px solid #bbb;padding:3px 8px;"
    "text-align:right}td:first-child,th:first-child,.text{text-align:left;overflow-wrap:anywhere}"
    ".warn{color:#c0392b}"
    "@media (max-width:600px){.bar{grid-template-columns:1fr auto}.track{grid-column:1/3;grid-row:2}"
    "table{font-size:0.85em}}";

} // namespace

// Totals first, then one array per group, the causes with their examples, the failure reasons and
// the runs not closed, all in one JSON object.
std::string ReportJson(const Report& report) {
    JsonObject out;
    out.Number("records", report.records)
        .Number("passed", report.passed)
        .Number("failed", report.failed)
        .Number("stopped", report.stopped)
        .Number("locked", report.locked);
    // The whole report as one YieldRow whose third count holds stopped and locked readers
    // together; its key stays empty.
    const YieldRow all{"", report.passed, report.failed, report.stopped + report.locked};
    out.Raw("yield_percent", Fixed1(YieldPercent(all)))
        .Raw("yield_of_all_percent", Fixed1(YieldOfAllPercent(all)));
    for (const auto& group : report.groups) {
        JsonArray rows;
        for (const auto& row : group.rows) {
            rows.Object(JsonObject()
                            .String("key", row.key)
                            .Number("passed", row.passed)
                            .Number("failed", row.failed)
                            .Number("stopped", row.stopped)
                            .Raw("yield_percent", Fixed1(YieldPercent(row))));
        }
        // Each group becomes its own key, e.g. a group by "station" gives "by_station".
        out.Array("by_" + group.by, rows);
    }
    JsonArray causes;
    for (const auto& cause : report.causes) {
        JsonArray examples;
        for (const auto& reason : cause.examples) {
            examples.String(reason);
        }
        causes.Object(JsonObject()
                          .String("cause", cause.cause)
                          .Number("count", cause.count)
                          .Array("examples", examples));
    }
    out.Array("causes", causes);
    JsonArray reasons;
    for (const auto& reason : report.reasons) {
        // Reasons are YieldRows: the key is the reason and failed its count.
        reasons.Object(JsonObject().String("reason", reason.key).Number("count", reason.failed));
    }
    out.Array("failure_reasons", reasons);
    JsonArray open;
    for (const auto& run : report.openRuns) {
        open.Object(JsonObject()
                        .String("run_id", run.runId)
                        .String("station", run.station)
                        .String("host", run.host)
                        .String("start", run.start));
    }
    out.Array("runs_not_closed", open);
    return out.Text() + "\n";
}

std::string ReportCsv(const Report& report) {
    // One six-column table: the header, an "all" row, every group's rows under the group's name,
    // then one row per failure cause.
    std::string out = CsvRow({"group", "key", "passed", "failed", "stopped", "yield_percent"});
    const auto row = [&out](const std::string& group, const YieldRow& r) {
        out += CsvRow({group, r.key, std::to_string(r.passed), std::to_string(r.failed),
                       std::to_string(r.stopped), Fixed1(YieldPercent(r))});
    };
    // Stopped and locked are summed into the stopped cell, as in ReportJson.
    row("all", YieldRow{"", report.passed, report.failed, report.stopped + report.locked});
    for (const auto& group : report.groups) {
        for (const auto& r : group.rows) {
            row(group.by, r);
        }
    }
    for (const auto& cause : report.causes) {
        // A cause row puts its count in the failed cell with zeros around it and no yield, e.g.
        // failure_cause, timeout, 0, 7, 0 and an empty cell.
        out += CsvRow({"failure_cause", cause.cause, "0", std::to_string(cause.count), "0", ""});
    }
    return out;
}

std::string ReportHtml(const Report& report, const std::string& title) {
    // The page runs: summary tiles, a note on the yields, a warning table of open runs when there
    // are any, the cause Pareto, station and hour bar charts, then a table for every group.
    const YieldRow all{"", report.passed, report.failed, report.stopped + report.locked};
    std::string page = "<!DOCTYPE html>\n<html lang='en'><head><meta charset='utf-8'>"
                       "<meta name='viewport' content='width=device-width, initial-scale=1'><title>" +
                       Html(title) + "</title>\n<style>" + kPageStyle + "</style></head><body>\n<h1>" +
                       Html(title) + "</h1>\n<div class='tiles'>";
    const auto tile = [&page](const std::string& name, const std::string& value) {
        // name and value go in unescaped; each call below passes a fixed label and a number.
        page += "<div class='tile'>" + name + "<b>" + value + "</b></div>";
    };
    tile("Yield", Fixed1(YieldPercent(all)) + " %");
    tile("Yield of all", Fixed1(YieldOfAllPercent(all)) + " %");
    tile("Records", std::to_string(report.records));
    tile("Passed", std::to_string(report.passed));
    tile("Failed readers", std::to_string(report.failed));
    tile("Stopped", std::to_string(report.stopped));
    tile("Locked", std::to_string(report.locked));
    page += "</div>\n<p>Yield counts passed of passed and failed readers; readers stopped or locked at their "
            "position had no verdict and are left out of it (the yield of all counts them in). Times are "
            "UTC.</p>\n";
    // The open-runs section appears only when some run record still says running.
    if (!report.openRuns.empty()) {
        page += "<h2 class='warn'>Runs ended without closing</h2>\n<p>Their record still says running: a "
                "station killed or without power, or one that runs now.</p>\n<table><tr><th>run</th>"
                "<th>station</th><th>host</th><th>started (UTC)</th></tr>\n";
        for (const auto& run : report.openRuns) {
            page += "<tr><td>" + Html(run.runId) + "</td><td>" + Html(run.station) + "</td><td>" +
                    Html(run.host) + "</td><td>" + Html(run.start) + "</td></tr>\n";
        }
        page += "</table>\n";
    }
    page += CausePareto(report);
    // Separate passes put every station chart before any hour chart, whatever the order of
    // report.groups.
    for (const auto& group : report.groups) {
        if (group.by == "station") {
            page += YieldBars(group, "Yield per station");
        }
    }
    for (const auto& group : report.groups) {
        if (group.by == "hour") {
            page += YieldBars(group, "Yield per hour (UTC)");
        }
    }
    // Every group, the station and hour ones included, also gets a table.
    for (const auto& group : report.groups) {
        page += YieldTable(group);
    }
    return page + "</body></html>\n";
}

} // namespace ostrel
