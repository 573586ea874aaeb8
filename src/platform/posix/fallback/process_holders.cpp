// The programs holding a device, where the system offers no portable way to list another process's
// open files: none are named, and the hint for a busy port says only that it is in use.
#include "platform/posix/device_ports.h"

namespace ostrel {

std::string PortHolders(const std::string&) {
    return {};
}

} // namespace ostrel
