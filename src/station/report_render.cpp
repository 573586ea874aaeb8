// The report's machine-readable and browser renderings (the plain table is in results_report.cpp).
#include "base/json_text.h"
#include "base/record_text.h"
#include "station/results_report.h"

#include <algorithm>
#include <cstdio>

namespace ostrel {
namespace {

std::string Html(std::string_view text) {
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
        default:
            out += c;
        }
    }
    return out;
}

std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// Vertical bars, one per row: height from value(row) of top. Each bar's key is written below it,
// slanted, up to kMaxLabelChars (the whole key is the bar's tooltip); the picture is made tall and wide
// enough for the longest label, so none is cut at the picture's edge.
template <typename Value>
std::string BarChart(const std::vector<YieldRow>& rows, const std::string& title, double top, Value value,
                     const char* colour) {
    constexpr size_t kMaxLabelChars = 40;
    constexpr double kLabelCharPx = 5.5; // a 9 px sans-serif character, on average
    const double plotWidth = 720;
    const double left = 40;
    const double bottom = 200;
    std::vector<std::string> labels;
    double labelRight = 0;
    const double step = rows.empty() ? 0 : (plotWidth - left - 10) / static_cast<double>(rows.size());
    double longest = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        std::string label = rows[i].key;
        if (label.size() > kMaxLabelChars) {
            label = label.substr(0, kMaxLabelChars - 3) + "...";
        }
        const double length = kLabelCharPx * static_cast<double>(label.size());
        longest = std::max(longest, length);
        // Slanted by 30 degrees: cos 30 of its length to the right, sin 30 downwards.
        labelRight = std::max(labelRight, left + step * static_cast<double>(i) + 2 + 0.87 * length);
        labels.push_back(std::move(label));
    }
    const double width = std::max(plotWidth, labelRight + 10);
    const double height = bottom + 12 + 0.5 * longest + 16;
    std::string svg =
        "<h2>" + Html(title) + "</h2>\n<svg width='" + Number(width) + "' height='" + Number(height) + "'>\n";
    svg += "<line x1='" + Number(left) + "' y1='" + Number(bottom) + "' x2='" + Number(plotWidth) + "' y2='" +
           Number(bottom) + "' stroke='#444'/>\n";
    for (size_t i = 0; i < rows.size(); ++i) {
        const double v = value(rows[i]);
        const double h = top <= 0 ? 0 : (bottom - 20) * v / top;
        const double x = left + step * static_cast<double>(i) + 2;
        svg += "<rect x='" + Number(x) + "' y='" + Number(bottom - h) + "' width='" +
               Number(std::clamp(step - 4, 1.0, 60.0)) + "' height='" + Number(h) + "' fill='" + colour +
               "'><title>" + Html(rows[i].key) + ": " + Number(v) + "</title></rect>\n";
        svg += "<text x='" + Number(x) + "' y='" + Number(bottom - h - 4) + "' font-size='10'>" + Number(v) +
               "</text>\n";
        svg += "<text x='" + Number(x) + "' y='" + Number(bottom + 12) +
               "' font-size='9' transform='rotate(30 " + Number(x) + " " + Number(bottom + 12) +
               ")'><title>" + Html(rows[i].key) + "</title>" + Html(labels[i]) + "</text>\n";
    }
    return svg + "</svg>\n";
}

} // namespace

std::string ReportJson(const Report& report) {
    JsonObject out;
    out.Number("records", report.records).Number("passed", report.passed).Number("failed", report.failed);
    for (const auto& group : report.groups) {
        JsonArray rows;
        for (const auto& row : group.rows) {
            rows.Object(JsonObject()
                            .String("key", row.key)
                            .Number("passed", row.passed)
                            .Number("failed", row.failed));
        }
        out.Array("by_" + group.by, rows);
    }
    JsonArray reasons;
    for (const auto& reason : report.reasons) {
        reasons.Object(JsonObject().String("reason", reason.key).Number("count", reason.failed));
    }
    out.Array("failure_reasons", reasons);
    return out.Text() + "\n";
}

std::string ReportCsv(const Report& report) {
    std::string out = "group,key,passed,failed\n";
    const auto row = [&out](const std::string& group, const std::string& key, uint64_t passed,
                            uint64_t failed) {
        out += CsvCell(group) + "," + CsvCell(FormulaSafeCell(key)) + "," + std::to_string(passed) + "," +
               std::to_string(failed) + "\n";
    };
    row("all", "", report.passed, report.failed);
    for (const auto& group : report.groups) {
        for (const auto& r : group.rows) {
            row(group.by, r.key, r.passed, r.failed);
        }
    }
    for (const auto& reason : report.reasons) {
        row("failure_reason", reason.key, 0, reason.failed);
    }
    return out;
}

std::string ReportHtml(const Report& report, const std::string& title) {
    std::string page =
        "<!DOCTYPE html>\n<html><head><meta charset='utf-8'><title>" + Html(title) +
        "</title>\n<style>body{font-family:sans-serif;margin:20px}table{border-collapse:collapse}"
        "td,th{border:1px solid #aaa;padding:2px 8px;text-align:right}td:first-child{text-align:left}"
        "</style></head><body>\n<h1>" +
        Html(title) + "</h1>\n<p>Records " + std::to_string(report.records) + ", passed " +
        std::to_string(report.passed) + ", failed " + std::to_string(report.failed) + "</p>\n";
    for (const auto& group : report.groups) {
        if (group.by == "hour") {
            page += BarChart(
                group.rows, "Yield per hour (%)", 100,
                [](const YieldRow& r) {
                    return r.passed + r.failed == 0 ? 0.0
                                                    : 100.0 * static_cast<double>(r.passed) /
                                                          static_cast<double>(r.passed + r.failed);
                },
                "#3a7");
        }
    }
    if (!report.reasons.empty()) {
        page += BarChart(
            report.reasons, "Failure reasons (Pareto)", static_cast<double>(report.reasons.front().failed),
            [](const YieldRow& r) { return static_cast<double>(r.failed); }, "#c44");
    }
    for (const auto& group : report.groups) {
        page += "<h2>Yield by " + Html(group.by) + "</h2>\n<table><tr><th>" + Html(group.by) +
                "</th><th>passed</th><th>failed</th></tr>\n";
        for (const auto& r : group.rows) {
            page += "<tr><td>" + Html(r.key) + "</td><td>" + std::to_string(r.passed) + "</td><td>" +
                    std::to_string(r.failed) + "</td></tr>\n";
        }
        page += "</table>\n";
    }
    return page + "</body></html>\n";
}

} // namespace ostrel
