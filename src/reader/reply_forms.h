// What each command's reply looks like: the one place that says which line a command waits for. A reader
// may report tag reads at any moment, and a tag read that arrives while an operation waits is not its
// reply: the wait passes over a line of another form and goes on within its time-out, and the line
// stays where every line is shown (the receive window, the traffic output). docs/cli.md lists the forms.
#pragma once

#include "reader/setup_steps.h"

#include <string>
#include <string_view>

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

} // namespace ostrel
