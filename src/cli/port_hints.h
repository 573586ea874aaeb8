// The command line's hints for a port that cannot be used: the core's open failure hint with the
// command that lists the ports, what to check when the reader gives no answer, and what a reader that
// kept talking left unread.
#pragma once

#include <cstdint>
#include <string>

namespace ostrel::cli {

// OpenFailureHint for devicePath, and for a missing device the pointer to 'ostrel ports'. Empty when
// there is no hint to give.
std::string OpenFailureHint(int code, const std::string& devicePath);
// The hint when the reader on port at baud gave no answer.
std::string NoAnswerHint(const std::string& port, unsigned baud);
// The one line that says bytes the reader sent on port were dropped unread when the command ended.
std::string UnreadNote(const std::string& port, uint64_t bytes);

} // namespace ostrel::cli
