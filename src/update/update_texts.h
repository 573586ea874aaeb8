// What an update shows the user: the status line for each of the worker's status codes, and the message
// for an update's end. Shared by the update dialog and `ostrel flash`, so that both say the same.
#pragma once

#include "base/result.h"
#include "update/update_session.h"

#include <cstdint>
#include <optional>
#include <string>

namespace ostrel {

// The status line's text for a worker status code; nothing for codes that leave the line unchanged.
std::optional<std::string> DownloadStatusText(int code);

// The elapsed-time text ("MM:SS") for milliseconds since the bootloader answered.
std::string ElapsedTimeText(uint32_t elapsedMs);

// The error message for an update's end, with its reason where one is known (the file's path and the
// system's words, the parser's result and line, the reply to VER); empty when the status line already
// says how it ended (Complete with the line given back, Failed in a step the status line names, Cancelled).
// A failed download names what the bootloader did: stopped answering, or refused with NACK; a lost port
// is named as the loss ("connection to PORT lost: CAUSE").
std::string UpdateEndMessage(const UpdateEnd& end);

// The failure an update's end stands for, with the stage it ended in as its step ("read image", "check
// image", "open port", "hand-over", "download", "give line back"), the message a user reads first
// (UpdateEndMessage's headline, or the worker's last status line, status) and the cause behind it (the
// system's words, the parser's result and line, VER's reply, where the worker stopped); nothing when
// the update is complete and the line was given back.
std::optional<Error> UpdateFailure(const UpdateEnd& end, const std::string& status);

// The parser's result with the line that decided it: "format error at line 2", "incomplete (no
// end-of-file record)".
std::string ImageCheckText(const ImageCheck& image);
// The same for a parse's result and line.
std::string ImageCheckText(HexParseResult result, size_t line);

} // namespace ostrel
