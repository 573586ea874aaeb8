// Which serial ports exist: devices under /sys/class/tty that have a driver (phantom 8250 ports
// without a UART are left out), plus the virtual ports registered by programs such as the virtual
// reader. A virtual port is a symbolic link NAME -> /dev/pts/N in a private per-user directory.
#pragma once

#include "base/result.h"

#include <string>
#include <vector>

namespace ostrel {

// Device names of real serial ports (ttyUSB0, ttyACM0, ttyS0), in no particular order.
std::vector<std::string> ListSerialDevices();
// The same over a given class directory laid out as /sys/class/tty is.
std::vector<std::string> ListSerialDevices(const std::string& sysClassTty);
// Names of the registered virtual ports whose link still points at an existing device.
std::vector<std::string> ListVirtualPorts();
// All port names: real devices and live virtual ports.
std::vector<std::string> ListAllPorts();

// The directory that holds virtual port links: $XDG_RUNTIME_DIR/ostrel-terminal/ports, else
// /tmp/ostrel-terminal-<uid>/ports. Created 0700 on demand; empty when it cannot be made safe
// (not a directory, not ours, or open to others).
std::string VirtualPortDir();
// Registers name -> target (replacing a stale link of that name). Fails with EINVAL for a name that is
// no plain port name, EACCES when there is no private directory for virtual ports, else the errno of
// creating the link; the text says which.
Status RegisterVirtualPort(const std::string& name, const std::string& target);
// Removes the link, only if it still points at target (when target is given).
void UnregisterVirtualPort(const std::string& name, const std::string& target = {});

// The device path for a port name: an absolute path as given, a registered virtual port's link,
// else "/dev/" + name. Names with a "/" that are not absolute, and ".." are refused (empty result).
std::string ResolvePortPath(const std::string& name);

} // namespace ostrel
