// The "COM Interface:" list's content: the serial ports the system offers, filled into a list control.
#pragma once

#include "panel/control.h"
#include "platform/port_details.h"

#include <string>

namespace ostrel {

// Appends the port names found to list as "NAME;" each, newest first (put in front), skipping names
// already present and names holding a ";". Returns 1 when the system's port registry could be read,
// 0 otherwise.
int EnumerateComPorts(std::string& list);
// A port's description for the list: "virtual reader" for a virtual port, a USB adapter's product
// (else its manufacturer, else its vendor and product ids); empty for a port without one (ttyS0).
std::string PortDescription(const PortDetails& details);
// Refills ports from EnumerateComPorts, each name with its PortDescription as the entry's detail; the
// selection is left empty. Always true.
bool FillComPortList(ListControl& ports);

} // namespace ostrel
