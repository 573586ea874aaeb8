/*
 * Builds the one-line texts printed about a port: the core's open failure hint, extended for a
 * missing device, the no-answer hint, and the count of bytes dropped unread.
 */
#include "cli/port_hints.h"

#include "platform/port_hints.h"

namespace ostrel::cli {

std::string OpenFailureHint(int code, const std::string& devicePath) {
    std::string hint = ostrel::OpenFailureHint(code, devicePath);
    if (IsMissingDevice(code)) {
        hint += " See 'ostrel ports'.";
    }
    return hint;
}

std::string NoAnswerHint(const std::string& port, unsigned baud) {
    return "No answer from the reader on " + port + " at " + std::to_string(baud) +
           " baud: check the port and the baud rate (--baud), and whether the reader is in its bootloader.";
}

// Example: 1 gives "1 byte"; 0 and 2 give "bytes".
std::string UnreadNote(const std::string& port, uint64_t bytes) {
    return "ostrel: " + std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes") + " from " + port +
           " dropped unread: the reader was still sending when the command ended";
}

} // namespace ostrel::cli
