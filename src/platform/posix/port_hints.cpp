/*
 * Turns the errno of a failed device open into a hint for the user: the device is absent, access
 * is denied (with the group and udev rule to fix it), or the port is in use, naming its holders
 * when PortHolders finds any. Any other code gives an empty hint.
 */
#include "platform/port_hints.h"

#include "base/messages.h"
#include "platform/posix/device_ports.h"

#include <cerrno>

namespace ostrel {

std::string OpenFailureHint(int code, const std::string& devicePath) {
    // Tested before the switch so that all three absent-device codes share one hint.
    if (IsMissingDevice(code)) {
        return kHintNoDevice + devicePath + kHintNoDeviceQuestion;
    }
    switch (code) {
    case EACCES:
    case EPERM:
        return kHintNoPermission + devicePath + kHintDialoutGroup + kUdevRuleExample + kHintUdevRuleWhere;
    case EBUSY: {
        const std::string holders = PortHolders(devicePath);
        return devicePath + kHintInUse + (holders.empty() ? "" : kHintInUseBy + holders) + kHintCloseOther;
    }
    default:
        return {};
    }
}

// ENOENT, ENODEV and ENXIO all count as a device that is not there.
bool IsMissingDevice(int code) {
    return code == ENOENT || code == ENODEV || code == ENXIO;
}

} // namespace ostrel
