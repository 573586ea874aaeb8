/*
 * Keeps each station's failure streaks in an append-only, tab-separated log. Append writes one
 * locked and synced line per event. Count reads the whole file again and replays it through
 * FailuresInARow, which counts the fail lines for that station and key since the last pass or
 * clear. Note and Clear read the count first, so a pass or clear line is written only when a
 * streak exists. No count is kept between calls, so each call sees lines that other processes have
 * appended.
 */
#include "station/failure_log.h"

#include "platform/append_file.h"
#include "platform/file_io.h"
#include "station/record_sink.h"
#include "station/station_texts.h"

#include <cerrno>
#include <filesystem>

namespace ostrel {
namespace {

constexpr std::string_view kFail = "fail";
constexpr std::string_view kPass = "pass";
constexpr std::string_view kClear = "clear";
// Lines are split on this byte, so Field turns any tab or line break in a station or key into '_'
// both when writing and when matching: a key "a\tb" is stored and looked up as "a_b".
constexpr char kSeparator = '\t';

// A name as one field of a line: a tab or a line break in it would split the line.
std::string Field(std::string_view text) {
    std::string field(text);
    for (char& c : field) {
        if (c == kSeparator || c == '\r' || c == '\n') {
            c = '_';
        }
    }
    return field;
}

} // namespace

std::string DefaultFailureLogPath() {
    return (std::filesystem::path(DefaultSpoolPath()).parent_path() / "station-failures.log").string();
}

std::string FailureKey(const std::string& port, int position) {
    // Position 0 means the positions file gave none, so the port name is the key; position 7 gives
    // "#7".
    return position != 0 ? "#" + std::to_string(position) : port;
}

unsigned FailuresInARow(std::string_view logText, std::string_view station, std::string_view key) {
    const std::string stationField = Field(station);
    const std::string keyField = Field(key);
    unsigned count = 0;
    size_t at = 0;
    while (at < logText.size()) {
        const size_t end = logText.find('\n', at);
        if (end == std::string_view::npos) {
            break; // a last line without its end was cut short: it says nothing
        }
        std::string_view line = logText.substr(at, end - at);
        at = end + 1;
        // Only the first four fields are taken, so text after a fourth tab is dropped and
        // "T\tS\tK\tfail\tx" still counts as a fail. A line with fewer than three tabs leaves n
        // below 4 and is skipped.
        std::string_view fields[4];
        size_t n = 0;
        for (; n < 4; ++n) {
            const size_t tab = line.find(kSeparator);
            fields[n] = line.substr(0, tab);
            if (tab == std::string_view::npos) {
                ++n;
                break;
            }
            line.remove_prefix(tab + 1);
        }
        if (n != 4 || fields[1] != stationField || fields[2] != keyField) {
            continue;
        }
        if (fields[3] == kFail) {
            ++count;
        } else if (fields[3] == kPass || fields[3] == kClear) {
            // Any other event word leaves the count as it is. Traced: fail, fail, pass, fail gives
            // 1; fail, fail gives 2.
            count = 0;
        }
    }
    return count;
}

Status FailureLog::Check() const {
    // The profile's folder may not be there yet on a new machine.
    const std::filesystem::path folder = std::filesystem::path(path_).parent_path();
    // A bare file name has an empty parent, meaning the current folder. A failure to create the
    // folder is not returned here; the Open below then fails with the system's error.
    if (!folder.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
    }
    auto file = AppendFile::Open(path_);
    if (!file) {
        return file.error();
    }
    // Reading the file whole also shows that it is within kMaxFailureLogBytes, the same limit
    // Count reads with.
    if (const auto text = ReadWholeFile(path_, kMaxFailureLogBytes); !text) {
        return text.error();
    }
    return file->Close();
}

Result<unsigned> FailureLog::Count(const std::string& key) const {
    std::error_code ec;
    // exists returns false both for a missing file and when it cannot tell (ec set); either way
    // the count is 0.
    if (!std::filesystem::exists(path_, ec)) {
        return 0u;
    }
    const auto text = ReadWholeFile(path_, kMaxFailureLogBytes);
    if (!text) {
        return text.error();
    }
    return FailuresInARow(*text, station_, key);
}

Status FailureLog::Note(const std::string& key, bool passed) const {
    if (!passed) {
        return Append(key, kFail);
    }
    const auto count = Count(key);
    if (!count) {
        return count.error();
    }
    // A pass with no streak writes nothing, so a run of good readers does not grow the log.
    return *count == 0 ? Status{} : Append(key, kPass);
}

Result<unsigned> FailureLog::Clear(const std::string& key) const {
    const auto count = Count(key);
    if (!count) {
        return count.error();
    }
    // The clear line is written only over a streak; the count returned is the one before it, for
    // example 3 after three fails.
    if (*count > 0) {
        if (const Status written = Append(key, kClear); !written) {
            return written.error();
        }
    }
    return *count;
}

Status FailureLog::Append(const std::string& key, std::string_view event) const {
    auto file = AppendFile::Open(path_);
    if (!file) {
        return file.error();
    }
    // One line, one write, under the lock: another station's line goes before or after it, never into it.
    const std::string line = Field(UtcTimestamp()) + kSeparator + Field(station_) + kSeparator + Field(key) +
                             kSeparator + std::string(event) + "\n";
    // The lock is taken before the single Append, so the whole line goes in as one piece.
    if (Status locked = file->Lock(); !locked) {
        return locked;
    }
    if (Status written = file->Append(line); !written) {
        return written;
    }
    if (Status synced = file->Sync(); !synced) {
        return synced;
    }
    return file->Close();
}

} // namespace ostrel
