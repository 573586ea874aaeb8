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

} // namespace ostrel::cli
