// Where a port is: a local serial device (a name such as ttyUSB0 or COM3, or a device path), an RFC 2217
// server or a raw TCP converter. The text the user gave (a --port option, the window's port choice, a
// station's reader list) is parsed once into a PortAddress where it enters; everything below (the serial
// link, its reopen after a loss, the update, the station's checks) works on that value and asks it what
// the port is and can do, never looking at the text again.
#pragma once

#include "base/result.h"
#include "netport/network_port_name.h"
#include "platform/serial_port.h"

#include <string>
#include <string_view>

namespace ostrel {

enum class PortKind {
    kLocal,   // a serial device on this machine
    kRfc2217, // rfc2217://HOST:PORT
    kRawTcp,  // socket://HOST:PORT
};

struct PortAddress {
    PortKind kind = PortKind::kLocal;
    // A local device: the name as given (resolved to its device path on each open, since a virtual
    // port's link follows its owner). A network port: the address as the user wrote it.
    std::string name;
    NetworkPortName network; // for the network kinds

    bool IsLocal() const { return kind == PortKind::kLocal; }
    bool IsNetwork() const { return !IsLocal(); }
    // The address as written back where it is kept (a profile, a record, a recovery command): the text
    // it was made from, byte for byte, so that a stored port reads back the same.
    const std::string& ProfileText() const { return name; }
    // The port as messages name it: a Windows device path shows as its port name (\\.\COM5 as COM5);
    // anything else as given.
    std::string DisplayName() const;
    // What the port can do: a local line everything; a network port what its protocol carries (raw TCP
    // cannot change the far line's rate or settings).
    PortCapabilities Capabilities() const;
    bool CanChangeRate() const { return Capabilities().changesRate; }
    // Whether an open holds the port for this program alone (a local device is opened exclusively, so a
    // second program is refused as busy and the holder can be named); a network server decides itself
    // whom it serves.
    bool Exclusive() const { return IsLocal(); }

    bool operator==(const PortAddress&) const = default;
};

// Parses what the user gave as a port. A name with a network scheme (rfc2217://, socket://; see
// network_port_name.h) must be a well-formed network address: a malformed one fails with EINVAL and the
// parser's reason, which the front ends report as a usage error. Anything else is a local device name,
// checked when it is opened (whether it names a device depends on what is plugged in then). Pure.
Result<PortAddress> ParsePortAddress(std::string_view text);

// The address of a local device name, without looking at its text (a name the system listed). Pure.
PortAddress LocalPortAddress(std::string name);

} // namespace ostrel
