// How the hand-over tells the reader application's lines apart before it sends "FLASH": which line
// answers a probe, and whether the line that came back for a command lets the update go on. A tag read
// the reader streams at any moment is never an answer; a command that comes back as itself shows a line
// that echoes (no reader on it); one that comes back with the reader's error mark was refused. Pure.
#pragma once

#include <string_view>

namespace ostrel {

// An answer to a lone CR: any line but a tag read (the application answers it with a short line).
bool IsProbeAnswer(std::string_view line);

// What the line that came back for a command line is.
enum class CommandReply {
    Answer,  // the reader's answer: the update goes on
    Echo,    // the command itself (its line end aside, whatever its case): a line that echoes
    Refused, // a line with the reader's error mark
};
CommandReply JudgeReply(std::string_view command, std::string_view reply);

// The command line as it would come back from a line that echoes: without its line end.
std::string_view CommandText(std::string_view command);

} // namespace ostrel
