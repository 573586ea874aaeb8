// Where a port is: a local serial device (a name such as ttyUSB0 or COM3, or a device path), an RFC 2217
// server or a raw TCP converter. The text the user gave (a --port option, the window's port choice, a
// station's reader list) is parsed once into a PortAddress where it enters; everything below (the serial
// link, its reopen after a loss, the update) works on that value and never looks at the text again.
#pragma once

#include "base/result.h"
#include "netport/network_port_name.h"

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
    // port's link follows its owner). A network port: the address in its usual form.
    std::string name;
    NetworkPortName network; // for the network kinds

    bool IsLocal() const { return kind == PortKind::kLocal; }
    // The address as shown to the user and written back to a profile.
    const std::string& Text() const { return name; }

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
