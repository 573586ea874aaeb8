// One reader's record in the station's results log, and its two renderings: a CSV row (with the header
// a new file starts with) and a JSON line. Pure: the same record always gives the same bytes, and every
// rendering is one line ending in LF, whatever the texts hold (quotes, commas, line breaks).
#pragma once

#include "station/recipe.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// How one step ended on one reader.
struct StepResult {
    StepKind kind = StepKind::Identify;
    bool passed = false;
    uint64_t durationMs = 0;
};

struct StationRecord {
    std::string time;          // when the run on this reader started, UTC, "2026-12-13T07:02:03Z"
    std::string host;          // the station's host name
    std::string port;          // the port name as listed
    std::string byId;          // the /dev/serial/by-id name, if any
    std::string serial;        // the USB (or virtual reader's) serial number, if known
    std::string versionBefore; // VER's reply before the first step changed the reader
    std::string versionAfter;  // VER's reply after the last step
    std::string image;         // the image file a flash step wrote (the last one)
    std::optional<uint32_t> imageCrc;
    std::vector<StepResult> steps; // in the order run; a step not reached is not listed
    bool passed = false;
    std::string reason; // why it failed (empty when passed)
    uint64_t durationMs = 0;
};

enum class ResultsFormat { Csv, JsonLines };

// The format a results file's name asks for: ".csv" is CSV; ".jsonl", ".ndjson" and ".json" are JSON
// Lines (compared without case). Nothing for any other name.
std::optional<ResultsFormat> ResultsFormatFor(std::string_view path);

// The CSV header line (LF-ended): time,host,port,by_id,serial,ver_before,ver_after,image,image_crc,
// steps,result,reason,duration_ms.
std::string ResultsCsvHeader();
// The record as one CSV row in the header's columns, LF-ended; cells quoted as RFC 4180 has it. steps is
// one cell, "identify PASS 120ms; flash FAIL 5230ms"; result is PASS or FAIL; image_crc is 8 hex digits.
std::string ResultsCsvRow(const StationRecord& record);
// The record as one JSON object on one line, LF-ended:
// {"time":..,"host":..,"port":..,"by_id":..,"serial":..,"ver_before":..,"ver_after":..,"image":..,
//  "image_crc":"332EA2C3"|null,"steps":[{"step":"flash","result":"PASS","ms":52310},..],
//  "result":"PASS"|"FAIL","reason":..,"duration_ms":N}
std::string ResultsJsonLine(const StationRecord& record);

} // namespace ostrel
