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

const std::vector<ReplyRow>& ReplyTable() {
    static const std::vector<ReplyRow> rows = {
        // the firmware hand-over
        {"", false, ReplyForm::kAnyLine}, // a lone CR: any line says the application runs
        {"VER", false, ReplyForm::kVersion},
        {"FLASH", false, ReplyForm::kAnyLine},
        {"FLASH", true, ReplyForm::kAnyLine},
        {"0FLASH", false, ReplyForm::kNone},
        {"0FLASH1", false, ReplyForm::kNone},
        {"0FLASH2", false, ReplyForm::kNone},
        {"0FLASH3", false, ReplyForm::kNone},
        {"0FLASH4", false, ReplyForm::kNone},
        // tag programming
        {"TRT", false, ReplyForm::kTypeMask},
        {"TRT", true, ReplyForm::kValueEcho},
        {"ALGO", true, ReplyForm::kAnyLine}, // setup's "ALGO 23" judges the echo itself
        {"WD", true, ReplyForm::kAcknowledge},
        {"RD", true, ReplyForm::kPage},
        // setup
        {"ARD", true, ReplyForm::kValueEcho},
        {"TTYPE", true, ReplyForm::kValueEcho},
        {"CDB", true, ReplyForm::kValueEcho},
        {"TUNIT", true, ReplyForm::kValueEcho},
        {"HID", true, ReplyForm::kValueEcho},
        {"TON", true, ReplyForm::kValueEcho},
        {"TOR", true, ReplyForm::kValueEcho},
        {"VMC", true, ReplyForm::kValueEcho},
        {"SOUT", true, ReplyForm::kValueEcho},
        {"AP", true, ReplyForm::kValueEcho},
        {"HP", true, ReplyForm::kValueEcho},
        {"AS", true, ReplyForm::kValueEcho},
        {"HS", true, ReplyForm::kValueEcho},
        {"AD", true, ReplyForm::kValueEcho},
        {"HD", true, ReplyForm::kValueEcho},
        {"AT", true, ReplyForm::kValueEcho},
        {"HT", true, ReplyForm::kValueEcho},
        {"SEMI", true, ReplyForm::kValueEcho},
        {"CIDO", true, ReplyForm::kValueEcho},
        {"CIDL", true, ReplyForm::kValueEcho},
        {"CIDF", true, ReplyForm::kValueEcho},
        {"FD", true, ReplyForm::kValueEcho},
        {"BT", true, ReplyForm::kValueEcho},
        {"BTM", true, ReplyForm::kValueEcho},
        {"DBA", true, ReplyForm::kValueEcho},
        {"TIME", true, ReplyForm::kTimeEcho},
        {"DATE", true, ReplyForm::kDateEcho},
        {"VSAVE", false, ReplyForm::kAnyLine},
        // the database
        {"SL", false, ReplyForm::kListing},
        {"DL", false, ReplyForm::kAnyLine},
    };
    return rows;
}

namespace {

// The command without its CR (and any LF a caller left on it).
std::string_view WithoutLineEnd(std::string_view command) {
    while (!command.empty() && (command.back() == '\r' || command.back() == '\n')) {
        command.remove_suffix(1);
    }
    return command;
}

const ReplyRow* RowOf(std::string_view command) {
    command = WithoutLineEnd(command);
    const size_t blank = command.find(' ');
    const std::string_view keyword = command.substr(0, blank);
    const bool argument = blank != std::string_view::npos;
    for (const ReplyRow& row : ReplyTable()) {
        if (row.keyword == keyword && row.argument == argument) {
            return &row;
        }
    }
    return nullptr;
}

bool IsTypeMask(std::string_view line) {
    constexpr size_t kMaskDigits = 4;
    return line.size() == kMaskDigits && std::all_of(line.begin(), line.end(), IsHex);
}

// The echo of a setting as the setup's echo check reads it (which wants the command's CR and the
// reply's CR LF).
bool IsEchoOf(std::string_view command, std::string_view line, EchoRule rule) {
    command = WithoutLineEnd(command);
    SetupStep step;
    step.command = std::string(command) + "\r";
    step.rule = rule;
    step.echoOffset = command.find(' ') + 1;
    const std::string reply = std::string(line) + "\r\n";
    if (SetupReplyConfirms(step, reply, {})) {
        return true;
    }
    // The reader echoes a number without its leading zero ("TON 05" gives "5").
    const bool leadingZero = step.echoOffset + 1 < command.size() && command[step.echoOffset] == '0';
    step.echoOffset += leadingZero ? 1 : 0;
    return leadingZero && SetupReplyConfirms(step, reply, {});
}

} // namespace

ReplyForm ReplyFormOf(std::string_view command) {
    const ReplyRow* row = RowOf(command);
    return row != nullptr ? row->form : ReplyForm::kAnyLine;
}

bool IsReplyTo(std::string_view command, std::string_view line) {
    const ReplyForm form = ReplyFormOf(command);
    if (form == ReplyForm::kNone) {
        return false;
    }
    switch (form) {
    case ReplyForm::kValueEcho:
        if (IsEchoOf(command, line, EchoRule::Value)) {
            return true;
        }
        break;
    case ReplyForm::kTimeEcho:
        if (IsEchoOf(command, line, EchoRule::Time)) {
            return true;
        }
        break;
    case ReplyForm::kDateEcho:
        if (IsEchoOf(command, line, EchoRule::Date)) {
            return true;
        }
        break;
    default:
        break;
    }
    if (HasErrorMark(line)) {
        return true;
    }
    // An echo device (or a reader echoing what it was sent) gives the command back: that is no answer.
    const std::string_view sent = WithoutLineEnd(command);
    if (!sent.empty() && line == sent) {
        return false;
    }
    switch (form) {
    case ReplyForm::kNone:
    case ReplyForm::kValueEcho:
    case ReplyForm::kTimeEcho:
    case ReplyForm::kDateEcho:
        return false;
    case ReplyForm::kAnyLine:
        return !IsTagReadForm(line);
    case ReplyForm::kVersion:
        return IsVersionReply(line);
    case ReplyForm::kTypeMask:
        return IsTypeMask(line);
    case ReplyForm::kAcknowledge:
        // The reader's words about the write ("ACK", "NACK", "NO TAG"): the write judges them. Any other
        // line (a tag read, or a piece of one cut by a slow line) is not its answer: the wait goes on.
        return !IsTagReadForm(line) &&
               (line.find("ACK") != std::string_view::npos || line.find("NO TAG") != std::string_view::npos);
    case ReplyForm::kPage:
        return IsCalibrationReply(line);
    case ReplyForm::kListing:
        return IsListingReply(line);
    }
    return false;
}

} // namespace ostrel
