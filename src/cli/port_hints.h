// What to tell a user whose port could not be used, with the system's reason: a denied open points at
// the dialout group and the udev rule the package ships, a busy port names the process that holds it
// when /proc shows it, and a reader that does not answer gets the port, the baud rate and the
// bootloader question.
#pragma once

#include <string>

namespace ostrel::cli {

// Where the package puts its udev rule for the reader's USB adapter.
inline constexpr const char* kUdevRuleExample =
    "/usr/share/doc/ostrel-terminal/examples/70-ostrel-reader.rules";

// The hint for an open of devicePath that failed with errno code (empty when there is none to give).
std::string OpenFailureHint(int code, const std::string& devicePath);
// The hint when the reader on port at baud gave no answer.
std::string NoAnswerHint(const std::string& port, unsigned baud);
// "PID (NAME)" for each process whose open files include devicePath, comma-separated, as far as /proc
// lets this user see; procDir is /proc or a tree laid out alike.
std::string ProcessesHolding(const std::string& devicePath, const std::string& procDir = "/proc");

} // namespace ostrel::cli
