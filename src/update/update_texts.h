// What an update shows the user: the status line for each of the worker's status codes, and the message
// for an update's end. Shared by the update dialog and `ostrel flash`, so that both say the same.
#pragma once

#include "update/update_session.h"

#include <cstdint>
#include <optional>
#include <string>

namespace ostrel {

// The status line's text for a worker status code; nothing for codes that leave the line unchanged.
std::optional<std::string> DownloadStatusText(int code);

// The elapsed-time text ("MM:SS") for milliseconds since the bootloader answered.
std::string ElapsedTimeText(uint32_t elapsedMs);

// The error message for an update's end, or nullptr when the status line already says how it ended
// (Complete with the line given back, Failed, Cancelled).
const char* UpdateEndMessage(const UpdateEnd& end);

} // namespace ostrel
