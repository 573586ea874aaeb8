#include "reader/reply_forms.h"

#include "reader/calibration.h"
#include "reader/database_export.h"
#include "reader/reader_protocol.h"

#include <algorithm>
#include <cctype>

namespace ostrel {

namespace {

bool IsHex(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool HasErrorMark(std::string_view line) {
    return line.find(kReplyErrorMark) != std::string_view::npos;
}

// The line without what the window may put before it: the processing time ("   12 ms : ", after the
// clock stamp when both are on) or the clock stamp alone ("09:22:07.015 ").
std::string_view WithoutWindowPrefix(std::string_view line) {
    if (const size_t mark = line.find(" : ");
        mark != std::string_view::npos && line.substr(0, mark).find(',') == std::string_view::npos) {
        return line.substr(mark + 3);
    }
    const size_t blank = line.find(' ');
    if (blank == std::string_view::npos || blank == 0) {
        return line;
    }
    const std::string_view stamp = line.substr(0, blank);
    const bool isStamp =
        stamp.find(':') != std::string_view::npos &&
        std::all_of(stamp.begin(), stamp.end(), [](char c) { return IsDigit(c) || c == ':' || c == '.'; });
    return isStamp ? line.substr(blank + 1) : line;
}

// What the reader sends for SL when its database holds no record: a message, not a record.
constexpr std::string_view kEmptyDatabase = "DB EMPTY";

bool IsEmptyDatabaseLine(std::string_view line) {
    const size_t first = line.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        return false;
    }
    return line.substr(first, line.find_last_not_of(' ') - first + 1) == kEmptyDatabase;
}

} // namespace

bool IsTagReadForm(std::string_view line) {
    return line.size() >= kMinTagReadDigits && std::all_of(line.begin(), line.end(), IsHex);
}

bool IsCalibrationReply(std::string_view line) {
    if (HasErrorMark(line) || line.size() < kCalibrationPageLength) {
        return true;
    }
    return line.size() == kCalibrationPageLength && std::all_of(line.begin(), line.end(), IsHex);
}

bool IsWordReply(std::string_view line) {
    return IsCalibrationReply(line);
}

bool IsWordValue(std::string_view line) {
    return line.size() == kCalibrationPageLength && std::all_of(line.begin(), line.end(), IsHex);
}

bool IsDatabaseRecordLine(std::string_view line) {
    line = WithoutWindowPrefix(line);
    const size_t comma = line.find(',');
    if (comma == std::string_view::npos) {
        return false;
    }
    // The index as the record gives it, a sign allowed: a cell that must still be written safely.
    std::string_view index = line.substr(0, comma);
    if (!index.empty() && (index.front() == '-' || index.front() == '+')) {
        index.remove_prefix(1);
    }
    constexpr size_t kMaxIndexDigits = 6;
    if (index.empty() || index.size() > kMaxIndexDigits ||
        !std::all_of(index.begin(), index.end(), IsDigit)) {
        return false;
    }
    return line.find(',', comma + 1) != std::string_view::npos;
}

bool IsListingReply(std::string_view line) {
    return IsDatabaseRecordLine(line) || IsEmptyDatabaseLine(line) || HasErrorMark(line);
}

std::string DatabaseRecords(std::string_view text) {
    std::string out;
    for (const std::string_view line : SplitRecordLines(text)) {
        if (IsDatabaseRecordLine(line)) {
            out.append(line);
            out += "\r\n";
        }
    }
    return out;
}

bool IsSetupReply(const SetupStep& step, std::string_view line) {
    if (HasErrorMark(line)) {
        return true;
    }
    if (step.rule == EchoRule::NoErrorMark) {
        return !IsTagReadForm(line);
    }
    return SetupReplyConfirms(step, std::string(line) + "\r\n", {});
}

bool IsVersionReply(std::string_view line) {
    return !line.empty() && !IsTagReadForm(line);
}

} // namespace ostrel
