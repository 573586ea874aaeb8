// The virtual port registry: a program such as the virtual reader registers a name for its
// pseudo-terminal, and the port list and every open find it here. A virtual port is a symbolic link NAME ->
// /dev/pts/N in a private per-user directory, and it is live only while its owner holds the lock on
// ".NAME.lock" beside it: an owner that was killed leaves its link behind, and once the pts number goes to
// another program the link would lead into that program's terminal.
#pragma once

#include "base/result.h"

#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// Whether name can name a port in the registry: not empty, not "." or "..", no '/' and no NUL.
bool IsPlainPortName(const std::string& name);

// Whether name is taken in the system's device directory (/dev/NAME exists, whatever it is): a virtual
// port of that name would hide the device from the port list and from every open by name. Such a name
// is never claimed, listed or led to by the registry, so a device name always means the device.
bool NameShadowsDevice(const std::string& name);

// Names of the registered virtual ports whose owner is alive and whose link points at a device (names
// that shadow a device left out).
std::vector<std::string> ListVirtualPorts();

// The directory that holds virtual port links: $XDG_RUNTIME_DIR/ostrel-terminal/ports, else
// /tmp/ostrel-terminal-<uid>/ports. Created 0700 on demand; empty when it cannot be made safe
// (not a directory, not ours, or open to others).
std::string VirtualPortDir();
// Where a registered name's link is: nothing when name is no plain name, shadows a device, or has no
// link in the folder (or there is no private folder), an empty path when the link's owner is gone (the link
// may lead into another program's terminal by now), else the link's path.
std::optional<std::string> VirtualPortLink(const std::string& name);

// A virtual port's name, held for as long as this object holds it: an open file locked on the name's
// lock file with the owner lock of posix/owner_lock.h (the system drops it when the owner dies however
// it ends, and a second claim conflicts even within one process). Move-only; the destructor releases.
class VirtualPortClaim {
  public:
    VirtualPortClaim() = default;
    VirtualPortClaim(VirtualPortClaim&& other) noexcept;
    VirtualPortClaim& operator=(VirtualPortClaim&& other) noexcept;
    VirtualPortClaim(const VirtualPortClaim&) = delete;
    VirtualPortClaim& operator=(const VirtualPortClaim&) = delete;
    ~VirtualPortClaim();

    // Claims name in the virtual port directory. Fails with EINVAL for a name that is no plain port
    // name, EEXIST for a name that shadows a device (NameShadowsDevice), EACCES when there is no private
    // directory for virtual ports, EBUSY when a live owner holds the name, else the errno of the lock file;
    // the text says which.
    static Result<VirtualPortClaim> Acquire(const std::string& name);

    // Points the name at target, replacing a link left by an earlier owner. Fails with EINVAL when
    // nothing is held, else the errno of creating the link.
    Status Publish(const std::string& target);
    // Records the serial number the owner gives its port (a virtual reader's stand-in for a USB serial
    // number) in the lock file, where VirtualPortSerial reads it. Fails with EINVAL when nothing is held
    // or serial is longer than kMaxVirtualSerial or holds anything but printable ASCII, else with the
    // errno of the write.
    Status Describe(const std::string& serial);
    // Removes the link if it is still the one published (a pulled plug); the name stays held.
    void Withdraw();
    // Withdraws and gives the name up. Safe to call twice.
    void Release();
    bool Held() const { return fd_ >= 0; }

  private:
    int fd_ = -1;
    std::string link_;     // the link's path
    std::string lockPath_; // the lock file's path
    std::string target_;   // what the link was pointed at (empty: no link published)
};

// The longest serial number a virtual port's owner may record.
inline constexpr size_t kMaxVirtualSerial = 64;
// The serial number the live owner of a virtual port recorded (VirtualPortClaim::Describe); empty when
// it recorded none, the owner is gone, or the record is not one Describe writes.
std::string VirtualPortSerial(const std::string& name);

// Whether a live owner holds the virtual port name (its lock file is locked).
bool VirtualPortOwned(const std::string& name);

// Registers name -> target for this process: claims the name (kept until UnregisterVirtualPort or the
// process ends; registering a name this process holds again moves its link) and publishes the link.
// Fails as VirtualPortClaim::Acquire and Publish fail.
Status RegisterVirtualPort(const std::string& name, const std::string& target);
// Removes the link, only if it still points at target (when target is given), and gives up this
// process's claim on the name.
void UnregisterVirtualPort(const std::string& name, const std::string& target = {});

} // namespace ostrel
