// A port's details: a live virtual port from the registry, else what the system tells about the device.
#include "platform/port_details.h"

#include "platform/port_enum.h"
#include "platform/posix/device_ports.h"
#include "platform/posix/virtual_port.h"

#include <algorithm>
#include <filesystem>

namespace ostrel {
namespace fs = std::filesystem;

PortDetails ReadPortDetails(const std::string& name) {
    const auto virtualPorts = ListVirtualPorts();
    if (std::find(virtualPorts.begin(), virtualPorts.end(), name) == virtualPorts.end()) {
        return ReadDevicePortDetails(name);
    }
    PortDetails details;
    details.name = name;
    details.virtualPort = true;
    std::error_code ec;
    const fs::path target = fs::canonical(ResolvePortPath(name), ec);
    details.devicePath = ec ? ResolvePortPath(name) : target.string();
    details.serial = VirtualPortSerial(name);
    return details;
}

} // namespace ostrel
