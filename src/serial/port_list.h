// The "COM Interface:" list's content: the serial ports the system offers, filled into a list control.
#pragma once

#include "panel/control.h"

#include <string>

namespace ostrel {

// Appends the port names found to list as "NAME;" each, newest first (put in front), skipping names
// already present and names holding a ";". Returns 1 when the system's port registry could be read,
// 0 otherwise.
int EnumerateComPorts(std::string& list);
// Refills ports from EnumerateComPorts; the selection is left empty. Always true.
bool FillComPortList(ListControl& ports);

} // namespace ostrel
