// Opens the port at an address with the driver for its kind: the local device driver of this system
// (platform/local_serial_port.h) or the network driver (netport/network_port.h). The one place that
// chooses a driver; the caller holds a SerialPort whichever it is.
#pragma once

#include "platform/serial_port.h"
#include "serial/port_address.h"

#include <memory>

namespace ostrel {

// Text of the failure for a local name that names no device (a relative path, "..", a virtual port whose
// owner has gone); its code is 0.
inline constexpr const char* kInvalidPortName = "invalid port name";

// Opens the port. A local name is resolved to its device path now (see ResolvePortPath) and fails with
// kInvalidPortName when it leads nowhere, else as LocalSerialPort::Open; a network address connects (see
// NetworkPort::Open).
Result<std::unique_ptr<SerialPort>> OpenPort(const PortAddress& address);

} // namespace ostrel
