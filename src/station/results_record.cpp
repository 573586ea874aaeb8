#include "station/results_record.h"

#include "base/hex_text.h"
#include "base/record_text.h"

#include <algorithm>
#include <cctype>

namespace ostrel {
namespace {

const char* Verdict(bool passed) {
    return passed ? "PASS" : "FAIL";
}

std::string CrcText(const std::optional<uint32_t>& crc) {
    return crc ? HexNumber(*crc, 8) : std::string();
}

bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
    if (text.size() < suffix.size()) {
        return false;
    }
    return std::equal(suffix.begin(), suffix.end(), text.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                      [](char a, char b) {
                          return std::tolower(static_cast<unsigned char>(a)) ==
                                 std::tolower(static_cast<unsigned char>(b));
                      });
}

} // namespace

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
    return "time,host,port,by_id,serial,ver_before,ver_after,image,image_crc,steps,result,reason,"
           "duration_ms\n";
}

std::string ResultsCsvRow(const StationRecord& r) {
    std::string steps;
    for (const auto& step : r.steps) {
        steps += (steps.empty() ? "" : "; ") + std::string(StepName(step.kind)) + " " + Verdict(step.passed) +
                 " " + std::to_string(step.durationMs) + "ms";
    }
    std::string row;
    for (const std::string* cell :
         {&r.time, &r.host, &r.port, &r.byId, &r.serial, &r.versionBefore, &r.versionAfter, &r.image}) {
        row += CsvCell(*cell) + ",";
    }
    row += CrcText(r.imageCrc) + "," + CsvCell(steps) + "," + Verdict(r.passed) + "," + CsvCell(r.reason) +
           "," + std::to_string(r.durationMs) + "\n";
    return row;
}

std::string ResultsJsonLine(const StationRecord& r) {
    std::string out =
        "{\"time\":" + JsonString(r.time) + ",\"host\":" + JsonString(r.host) +
        ",\"port\":" + JsonString(r.port) + ",\"by_id\":" + JsonString(r.byId) +
        ",\"serial\":" + JsonString(r.serial) + ",\"ver_before\":" + JsonString(r.versionBefore) +
        ",\"ver_after\":" + JsonString(r.versionAfter) + ",\"image\":" + JsonString(r.image) +
        ",\"image_crc\":" + (r.imageCrc ? JsonString(CrcText(r.imageCrc)) : "null") + ",\"steps\":[";
    for (size_t i = 0; i < r.steps.size(); ++i) {
        const StepResult& step = r.steps[i];
        out += std::string(i == 0 ? "" : ",") + "{\"step\":" + JsonString(StepName(step.kind)) +
               ",\"result\":\"" + Verdict(step.passed) + "\",\"ms\":" + std::to_string(step.durationMs) + "}";
    }
    out += "],\"result\":\"" + std::string(Verdict(r.passed)) + "\",\"reason\":" + JsonString(r.reason) +
           ",\"duration_ms\":" + std::to_string(r.durationMs) + "}\n";
    return out;
}

} // namespace ostrel
