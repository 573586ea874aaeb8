/*
 * Picks the driver by the address's kind: a local name is resolved to a device path on every open,
 * and a network address connects through the network driver.
 */
#include "serial/port_open.h"

#include "netport/network_port.h"
#include "platform/local_serial_port.h"
#include "platform/port_enum.h"

namespace ostrel {

Result<std::unique_ptr<SerialPort>> OpenPort(const PortAddress& address) {
    if (address.IsLocal()) {
        const std::string path = ResolvePortPath(address.name);
        if (path.empty()) {
            return Error{0, kInvalidPortName};
        }
        return LocalSerialPort::Open(path);
    }
    auto network = NetworkPort::Open(address.network);
    if (!network) {
        return network.error();
    }
    // The network driver's port is handed back as a plain SerialPort.
    return std::unique_ptr<SerialPort>(std::move(*network));
}

} // namespace ostrel
