// Tells when serial ports may have come or gone, without polling: the virtual port directory through
// inotify (a virtual reader publishes or removes its link there), and USB adapters through the
// kernel's hotplug events on a netlink uevent socket (tty devices added or removed). A wake-up only says
// "look again": the caller lists the ports (ListAllPorts) and compares, so an event that was missed or
// merged with another never loses a port.
#pragma once

#include "base/result.h"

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

class PortWatch {
  public:
    PortWatch() = default;
    PortWatch(PortWatch&& other) noexcept;
    PortWatch& operator=(PortWatch&& other) noexcept;
    PortWatch(const PortWatch&) = delete;
    PortWatch& operator=(const PortWatch&) = delete;
    ~PortWatch();

    // Starts watching the virtual port directory (VirtualPortDir) and the kernel's uevents. Either may
    // be missing (no private directory; a system without netlink access); fails only when neither can
    // be watched, with the errors of both.
    static Result<PortWatch> Open();

    // Blocks up to timeoutMs (negative: until something happens) and returns true when the ports may
    // have changed; false on a time-out. The events read are consumed.
    bool Wait(int timeoutMs);
    // Whether USB hotplug events are seen (the netlink socket opened).
    bool WatchesUsb() const { return uevent_ >= 0; }
    // Whether the virtual port directory is watched.
    bool WatchesVirtual() const { return inotify_ >= 0; }

  private:
    void Close();
    int inotify_ = -1;
    int uevent_ = -1;
};

} // namespace ostrel
