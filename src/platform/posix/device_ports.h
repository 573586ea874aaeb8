// What the Unix backend asks of the system about a real serial device beyond its name: its details and
// the programs holding it. Linux reads sysfs and /proc (linux/device_details.cpp,
// linux/process_holders.cpp); elsewhere only the device path is known (posix/fallback/).
#pragma once

#include "platform/port_details.h"

#include <string>

namespace ostrel {

// The details of the real device port name (ttyUSB0): at least name and devicePath (/dev/NAME);
// virtualPort is false. Never fails: what cannot be read stays empty.
PortDetails ReadDevicePortDetails(const std::string& name);

// "PID (NAME)" for each process whose open files include devicePath, comma-separated, as far as the
// system lets this user see; empty when none is found or the system does not tell.
std::string PortHolders(const std::string& devicePath);

} // namespace ostrel
