#include "station/station_inputs.h"

#include "platform/file_io.h"
#include "station/failure_log.h"
#include "station/station_texts.h"

#include <algorithm>
#include <cstdio>
#include <random>

namespace ostrel {
namespace {

// A results log read back for --retry-failed: years of a line's records, far below memory's limits.
constexpr size_t kMaxRetryLogBytes = 512 * 1024 * 1024;

// "PATH: " before an error of a file the station reads; a parse error's "line N: what" becomes
// "PATH:N: what", as compilers name a line.
Error InFile(const std::string& path, const Error& error) {
    const std::string& why = error.text;
    if (error.code == 0 && why.rfind("line ", 0) == 0) {
        return Error{0, path + ":" + why.substr(5)};
    }
    return Error{error.code, path + ": " + why};
}

} // namespace

std::string NewRunId() {
    std::string stamp;
    for (const char c : UtcTimestamp()) {
        if (c != '-' && c != ':') {
            stamp += c;
        }
    }
    std::random_device random;
    char part[16];
    std::snprintf(part, sizeof part, "%06x", static_cast<unsigned>(random() & 0xFFFFFFu));
    return stamp + "-" + part;
}

Result<std::vector<PortPosition>> ReadPositions(const std::string& path) {
    const auto text = ReadWholeFile(path, kMaxPositionsBytes);
    if (!text) {
        return InFile(path, text.error());
    }
    auto positions = ParsePositions(*text);
    if (!positions) {
        return InFile(path, positions.error());
    }
    return positions;
}

Result<std::vector<FailedReader>> ReadFailedReaders(const std::string& path) {
    const auto format = ResultsFormatFor(path);
    if (!format) {
        return Error{0, path + ": a results log ends in .csv or .jsonl (or .ndjson, .json)"};
    }
    const auto text = ReadWholeFile(path, kMaxRetryLogBytes);
    if (!text) {
        return InFile(path, text.error());
    }
    auto failed = FailedReaders(*text, *format);
    if (!failed) {
        return InFile(path, failed.error());
    }
    return failed;
}

std::string PositionKey(const std::string& name) {
    const std::string digits = name.substr(1);
    if (digits.empty() || digits.size() > 4 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return name;
    }
    const int position = std::stoi(digits);
    return position == 0 ? name : FailureKey({}, position);
}

} // namespace ostrel
