// The kernel's hotplug messages (uevents) about tty devices, as the port watch receives them on its
// netlink socket. Pure, so that tests and the fuzz target can feed it any datagram.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

// What one kernel uevent says about a tty device.
struct TtyUevent {
    bool added = false; // "add"; false for "remove"
    std::string name;   // the device name (ttyUSB0)
    bool operator==(const TtyUevent&) const = default;
};

// Parses one uevent datagram (NUL-separated "ACTION@DEVPATH" then KEY=VALUE fields). Pure. Returns the
// tty device added or removed; nothing for other subsystems and actions, or a datagram without the
// fields (a libudev message, noise).
std::optional<TtyUevent> ParseTtyUevent(std::string_view datagram);

} // namespace ostrel
