// Which serial ports exist, and where a port name leads. On Linux: devices under /sys/class/tty that
// have a driver (phantom 8250 ports without a UART are left out); on another Unix: the character devices
// in /dev with a serial device's name (tty + an upper-case letter, cua*, cu.*); on both, plus the virtual
// ports registered by programs such as the virtual reader (platform/posix/virtual_port.h). On Windows: the
// values of the registry's serial device map (HARDWARE\DEVICEMAP\SERIALCOMM), COM1, COM5, ...
#pragma once

#include "base/result.h"

#include <string>
#include <vector>

namespace ostrel {

// Names of real serial ports (ttyUSB0, ttyACM0, ttyS0; COM3), in no particular order.
std::vector<std::string> ListSerialDevices();
// All port names: real devices and, on a Unix, live virtual ports.
std::vector<std::string> ListAllPorts();
// The device path for a port name. On a Unix: an absolute path as given, a registered virtual port's
// link while its owner is alive (never for a name /dev has: the device wins), else "/dev/" + name; names with
// a "/" that are not absolute, "..", and virtual ports whose owner is gone are refused (empty result). On
// Windows: "\\.\" + name for a plain name (COM10 and above need the prefix), a "\\.\" path as given; names
// with a path separator or a colon otherwise are refused (empty result). A network address never comes
// here: it is told apart once, where the user gives it (serial/port_address.h).
std::string ResolvePortPath(const std::string& name);

} // namespace ostrel
