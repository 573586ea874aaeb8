// What each command's reply looks like: the one place that says which line a command waits for. A reader
// may report tag reads at any moment, and a tag read that arrives while an operation waits is not its
// reply: the wait passes over a line of another form and goes on within its time-out, and the line
// stays where every line is shown (the receive window, the traffic output). docs/cli.md lists the forms.
#pragma once

#include "reader/setup_steps.h"

#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// A transponder's number as a reader streams it: hex digits only, at least kMinTagReadDigits of them.
// No reply of the command language has that form but the calibration page, which has its own rule.
inline constexpr size_t kMinTagReadDigits = 8;
bool IsTagReadForm(std::string_view line);

// "RD 4": the calibration page (exactly eight hex digits), or what the read's judgement refuses at once:
// a line with the reader's error mark, or one shorter than a page.
bool IsCalibrationReply(std::string_view line);
// "RD" of a transponder's word: the same form as the calibration page (eight hex digits, or a line the
// read refuses at once).
bool IsWordReply(std::string_view line);
// Whether such a reply is the word itself (eight hex digits), not the reader's refusal.
bool IsWordValue(std::string_view line);

// One record of the reader's database listing: the index (up to six digits, a sign allowed, after the
// window's clock stamp or processing time when they are on), a comma, and at least two more fields.
bool IsDatabaseRecordLine(std::string_view line);
// "SL": a record line, the empty database's "DB EMPTY", or a line with the reader's error mark.
bool IsListingReply(std::string_view line);
// The record lines of a listing text (lines ended by CR, an LF after it belonging to the line end), each
// ended by CR LF: "DB EMPTY" and lines of another form (tag reads, status lines) are no records.
std::string DatabaseRecords(std::string_view text);

// A setup step's echo as SetupReplyConfirms accepts it, or a line with the reader's error mark (which
// ends the setup as a failure); for VSAVE, any line that is not a tag read.
bool IsSetupReply(const SetupStep& step, std::string_view line);

// "VER": a line with words, not a tag read.
bool IsVersionReply(std::string_view line);

// --- the reply table: what each command of the command language gets back ---

enum class ReplyForm {
    kNone,        // nothing is awaited ("0FLASH" and its channel)
    kAnyLine,     // any line that is not a tag read
    kVersion,     // "VER": a line with words, not a tag read
    kTypeMask,    // "TRT": the transponder-type mask, four hex digits
    kValueEcho,   // a setting: the value sent, without its keyword and the blank
    kTimeEcho,    // "TIME hhmmss": hh:mm:ss
    kDateEcho,    // "DATE ddmmyy": dd.mm.yyyy
    kAcknowledge, // "WD": the reader's words on the write, "ACK" when written (the write judges them)
    kPage,        // "RD": eight hex digits, or a line shorter than a page (refused at once)
    kListing,     // "SL": a database record or "DB EMPTY"
};

// One command of the command language: its keyword, whether this row is for the keyword with an
// argument or without one, and the form of its reply.
struct ReplyRow {
    std::string_view keyword;
    bool argument;
    ReplyForm form;
};

// The rows, one per command (and per keyword used both ways, as "TRT" queries and sets).
const std::vector<ReplyRow>& ReplyTable();

// The form of the reply to command (with or without its CR); a command the table does not know gets
// kAnyLine. The firmware hand-over asks it for "VER" and "FLASH".
ReplyForm ReplyFormOf(std::string_view command);

// Whether line (without its line end) is the reply to command. Rules of every form: a line with the
// reader's error mark is the reader's answer to any command that awaits one (its operation refuses
// it at once); the command's own echo and a tag read are no reply (unless the form is a value that
// the line repeats exactly). kNone takes no line.
bool IsReplyTo(std::string_view command, std::string_view line);

} // namespace ostrel
