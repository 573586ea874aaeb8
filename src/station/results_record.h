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
    std::string note; // what the step found that made it pass without work ("already current")
};

// The version of the record's layout, written into every record: it grows when columns are added
// (columns are only ever added at the end, never renamed, moved or dropped). Version 3 added cause.
inline constexpr int kRecordFormatVersion = 3;

// The state a run leaves its reader in.
enum class ReaderState {
    Unknown,     // it never answered as a reader, vanished, or the run ended before it was asked
    Application, // its application answers (it can be unplugged)
    Bootloader,  // it waits in its bootloader: only a [flash] step brings it back
    Untouched,   // its run never started (stopped before its turn): nothing was sent to it
};
// "application", "bootloader", "untouched" or "unknown", as the record writes it.
const char* ReaderStateName(ReaderState state);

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

    // Added with format version 2: traceability.
    std::string end;          // when the run on this reader ended, UTC (also for a reader never started)
    std::string runId;        // one station run's id: every record of that run carries it
    std::string operatorName; // who ran the station (--operator or [station] operator)
    std::string lot;          // the work order or lot (--lot or [station] lot)
    std::string station;      // the station's name (--station, else the host name)
    std::string toolVersion;  // the program's version
    std::string recipe;       // the recipe file (absolute path) and the SHA-256 of its bytes
    std::string recipeSha256;
    std::string settings; // the settings file a setup step applied (the last one) and its SHA-256
    std::string settingsSha256;
    std::string imageSha256; // the SHA-256 of the image file's bytes as read at the recipe check
    std::string tagData;     // the data a program-tag step wrote (the last one)
    std::string exportFile;  // the spreadsheet an export-db step wrote and its number of records
    std::optional<uint64_t> exportRecords;
    ReaderState readerLeft = ReaderState::Unknown;
    std::string failedReply;          // the reader's reply that failed a step, if one did
    std::optional<uint64_t> position; // the port's position number from the positions file

    // Added with format version 3: the failure's cause as a code (failure_cause.h); empty when it
    // passed. A failed record written without one gets the cause its reason names.
    std::string cause;
};

enum class ResultsFormat { Csv, JsonLines };

// The format a results file's name asks for: ".csv" is CSV; ".jsonl", ".ndjson" and ".json" are JSON
// Lines (compared without case). Nothing for any other name.
std::optional<ResultsFormat> ResultsFormatFor(std::string_view path);

// The CSV header line (LF-ended): time,host,port,by_id,serial,ver_before,ver_after,image,image_crc,
// steps,result,reason,duration_ms, then the columns of format version 2: format,run_id,start,end,operator,
// lot,station,tool_version,recipe,recipe_sha256,settings,settings_sha256,image_sha256,tag_data,
// export_file,export_records,reader_left,failed_reply,position, then format version 3's cause.
std::string ResultsCsvHeader();
// The record as one CSV row in the header's columns, LF-ended; cells quoted as RFC 4180 has it. steps is
// one cell, "identify PASS 120ms; flash FAIL 5230ms"; result is PASS or FAIL; image_crc is 8 hex digits.
std::string ResultsCsvRow(const StationRecord& record);
// The record as one JSON object on one line, LF-ended:
// {"time":..,"host":..,"port":..,"by_id":..,"serial":..,"ver_before":..,"ver_after":..,"image":..,
//  "image_crc":"332EA2C3"|null,"steps":[{"step":"flash","result":"PASS","ms":52310},..],
//  "result":"PASS"|"FAIL","reason":..,"duration_ms":N,"format":2,"run_id":..,... (the CSV columns'
//  keys, in their order; export_records is a number or null).
std::string ResultsJsonLine(const StationRecord& record);

} // namespace ostrel
