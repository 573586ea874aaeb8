#include "platform/port_hints.h"

#include "base/messages.h"

#include <cerrno>

namespace ostrel {

std::string OpenFailureHint(int code, const std::string& devicePath) {
    if (IsMissingDevice(code)) {
        return kHintNoDevice + devicePath + kHintNoDeviceQuestion;
    }
    switch (code) {
    // Windows answers "access denied" for a port that another program has open: no permission of
    // the user's is involved in a COM port.
    case EACCES:
    case EPERM:
    case EBUSY:
        return devicePath + kHintInUse + kHintCloseOtherProgram;
    default:
        return {};
    }
}

bool IsMissingDevice(int code) {
    return code == ENOENT || code == ENODEV || code == ENXIO;
}

} // namespace ostrel
