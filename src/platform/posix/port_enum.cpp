// The port list and where a name leads: the system's serial devices (ListSerialDevices, from
// linux/serial_devices.cpp or posix/fallback/serial_devices.cpp) and the live virtual ports.
#include "platform/port_enum.h"

#include "platform/posix/virtual_port.h"

#include <algorithm>
#include <utility>

namespace ostrel {

std::vector<std::string> ListAllPorts() {
    std::vector<std::string> names = ListSerialDevices();
    for (auto& v : ListVirtualPorts()) {
        if (std::find(names.begin(), names.end(), v) == names.end()) {
            names.push_back(std::move(v));
        }
    }
    return names;
}

std::string ResolvePortPath(const std::string& name) {
    if (!name.empty() && name.front() == '/') {
        return name;
    }
    if (!IsPlainPortName(name)) {
        return {};
    }
    if (auto link = VirtualPortLink(name)) {
        return *link; // empty when the owner is gone
    }
    return "/dev/" + name;
}

} // namespace ostrel
