// Tells when serial ports may have come or gone, without polling. On Linux: the virtual port directory
// through inotify (a virtual reader publishes or removes its link there), and USB adapters through the
// kernel's hotplug events on a netlink uevent socket (tty devices added or removed). On Windows: changes
// of the registry's serial device map, which the system rewrites as adapters come and go. On another
// Unix (the portable backend) nothing tells, and every wait ends after its time-out, at most a second,
// with "look again". A wake-up only says "look again": the caller lists the ports (ListAllPorts) and
// compares, so an event that was missed or merged with another never loses a port.
#pragma once

#include "base/result.h"

#include <memory>

namespace ostrel {

class PortWatch {
  public:
    PortWatch();
    PortWatch(PortWatch&& other) noexcept;
    PortWatch& operator=(PortWatch&& other) noexcept;
    PortWatch(const PortWatch&) = delete;
    PortWatch& operator=(const PortWatch&) = delete;
    ~PortWatch();

    // Starts watching. On Linux the virtual port directory (VirtualPortDir) and the kernel's uevents;
    // either may be missing (no private directory; a system without netlink access), and it fails only
    // when neither can be watched, with the errors of both. On Windows it fails when the serial device
    // map cannot be watched. The portable backend never fails.
    static Result<PortWatch> Open();

    // Blocks up to timeoutMs (negative: until something happens) and returns true when the ports may
    // have changed; false on a time-out. The events read are consumed. The portable backend waits
    // timeoutMs, at most a second, and returns true.
    bool Wait(int timeoutMs);
    // Whether USB adapters coming and going are seen (Linux: the netlink socket opened).
    bool WatchesUsb() const;
    // Whether the virtual port directory is watched (never on Windows, which has no virtual ports).
    bool WatchesVirtual() const;

  private:
    struct Watches; // the system's handles, one set per backend
    std::unique_ptr<Watches> watches_;
};

} // namespace ostrel
