// A real device's details where the system offers no device tree to read them from: the path only.
#include "platform/posix/device_ports.h"

namespace ostrel {

PortDetails ReadDevicePortDetails(const std::string& name) {
    PortDetails details;
    details.name = name;
    details.devicePath = "/dev/" + name;
    return details;
}

} // namespace ostrel
