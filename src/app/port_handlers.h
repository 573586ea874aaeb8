// The handlers of the main window's "COM Interface:" list and its "Config" button: they keep the list
// and the open port in step. Failures are reported through the host's error box; none is fatal.
#pragma once

#include "base/result.h"
#include "platform/app_profile.h"
#include "platform/host.h"
#include "serial/port_address.h"
#include "serial/port_list.h"
#include "serial/serial_link.h"

#include <string>

namespace ostrel {

// The report of a port that could not be opened: "Failed to open NAME" as its first line, then the
// system's reason and, where one helps, a hint (the dialout group for a denied open, the program
// holding a busy port, the plug for a missing device), one per line.
std::string OpenFailureMessage(const PortAddress& port, const Error& error);
// The port of the list's selected entry, parsed where the user picked it. An entry that names no port
// (a network address spoilt in the profile) fails with the parser's reason under "Failed to open NAME".
Result<PortAddress> PickedPort(const ListControl& ports);

// The user opens the list: refills it from the system's ports and selects the entry that was selected
// (or the first, when it is gone) without switching ports. An empty list stays without a selection.
void OnDropDownComPort(ListControl& ports);
// The user picked an entry: picking the port in use changes nothing (a gone one is still waited for);
// another entry stops the receive thread, closes the old port and opens the picked one
// with the link's line settings, then restarts the thread. "Can't close COM Port." or OpenFailureMessage is
// reported when a step fails; the link is then left without a running thread. Returns the open's
// failure (for the status bar), success when the port opened or no open was tried.
Status OnSelChangeComPort(ListControl& ports, SerialLink& link, DialogHost& host);
// "Config": edits the line settings of the port in use (the link's port, whatever entry the list shows)
// with the host's port settings dialog and applies them at once. No port in use gives "No Port selected
// !", a port that is not open "No Port access !"; settings the port refuses are reported with the port's
// own reason, and the link keeps the settings in force. A port lost while the dialog was shown is opened
// again with the chosen settings. Returns that open's failure, success when it opened or no open was
// tried.
Status OnConfigComPort(ListControl& ports, SerialLink& link, DialogHost& host);
// The list shows the port in use: after a refill (or a change of the link's state) the link's port is
// selected; a port in use that the system no longer lists stays in the list as "NAME (gone, waiting)"
// while the receive thread waits for it, until it is back or another entry is picked. Without a port
// in use the selection is kept (or the first entry taken).
void ShowPortInUse(ListControl& ports, const SerialLink& link);

// Adds the network ports the user entered before (the profile's recent ones) after the system's ports,
// each once; the selection stays on the entry it named.
void AddRecentNetworkPorts(ListControl& ports, const AppProfile& profile);
// "Network port...": text is what the user entered. A name that is no network port name is refused with
// its reason (nothing changes); otherwise it is remembered among the recent ones, added to the list,
// selected and opened as a picked entry is (OnSelChangeComPort). Returns that open's failure, success
// when it opened or nothing was tried.
Status OnNetworkPort(ListControl& ports, SerialLink& link, DialogHost& host, AppProfile& profile,
                     const std::string& text);

} // namespace ostrel
