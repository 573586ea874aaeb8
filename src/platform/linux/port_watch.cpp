// Port changes on Linux: inotify on the virtual port folder, and the kernel's tty uevents on a netlink
// socket.
#include "platform/port_watch.h"

#include "platform/linux/tty_uevent.h"
#include "platform/posix/virtual_port.h"
#include "platform/sys_error.h"

#include <array>
#include <cerrno>
#include <linux/netlink.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace ostrel {
namespace {

// The kernel's own uevent multicast group (libudev re-broadcasts on group 2 in its own format).
constexpr unsigned kKernelUeventGroup = 1;
// A uevent datagram fits a page; inotify events of one read fit this too.
constexpr size_t kReadBytes = 8192;

// Reads and drops what is queued on fd; for the uevent socket, true when a tty came or went.
bool DrainUevents(int fd) {
    bool tty = false;
    std::array<char, kReadBytes> buffer{};
    for (;;) {
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n <= 0) {
            return tty;
        }
        tty = tty || ParseTtyUevent(std::string_view(buffer.data(), static_cast<size_t>(n))).has_value();
    }
}

void DrainInotify(int fd) {
    std::array<char, kReadBytes> buffer{};
    while (::read(fd, buffer.data(), buffer.size()) > 0) {
    }
}

} // namespace

// The inotify descriptor on the virtual port directory and the netlink uevent socket; -1 when missing.
struct PortWatch::Watches {
    int inotify = -1;
    int uevent = -1;

    Watches() = default;
    Watches(const Watches&) = delete;
    Watches& operator=(const Watches&) = delete;
    ~Watches() {
        if (inotify >= 0) {
            ::close(inotify);
        }
        if (uevent >= 0) {
            ::close(uevent);
        }
    }
};

PortWatch::PortWatch() : watches_(std::make_unique<Watches>()) {}
PortWatch::PortWatch(PortWatch&& other) noexcept = default;
PortWatch& PortWatch::operator=(PortWatch&& other) noexcept = default;
PortWatch::~PortWatch() = default;

bool PortWatch::WatchesUsb() const {
    return watches_ && watches_->uevent >= 0;
}

bool PortWatch::WatchesVirtual() const {
    return watches_ && watches_->inotify >= 0;
}

Result<PortWatch> PortWatch::Open() {
    PortWatch watch;
    std::string why;
    const std::string dir = VirtualPortDir();
    if (dir.empty()) {
        why = "no private folder for virtual ports";
    } else {
        watch.watches_->inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        // A link is published by a rename and withdrawn by an unlink.
        if (watch.watches_->inotify < 0 ||
            ::inotify_add_watch(watch.watches_->inotify, dir.c_str(),
                                IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM | IN_CLOSE_WRITE) < 0) {
            why = "cannot watch " + dir + ": " + LastSysError().text;
            if (watch.watches_->inotify >= 0) {
                ::close(watch.watches_->inotify);
                watch.watches_->inotify = -1;
            }
        }
    }
    watch.watches_->uevent =
        ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_KOBJECT_UEVENT);
    if (watch.watches_->uevent >= 0) {
        sockaddr_nl address{};
        address.nl_family = AF_NETLINK;
        address.nl_groups = kKernelUeventGroup;
        if (::bind(watch.watches_->uevent, reinterpret_cast<const sockaddr*>(&address), sizeof address) !=
            0) {
            why += (why.empty() ? "" : "; ") + std::string("cannot receive hotplug events: ") +
                   LastSysError().text;
            ::close(watch.watches_->uevent);
            watch.watches_->uevent = -1;
        }
    } else {
        why +=
            (why.empty() ? "" : "; ") + std::string("cannot receive hotplug events: ") + LastSysError().text;
    }
    if (watch.watches_->inotify < 0 && watch.watches_->uevent < 0) {
        return Error{EIO, why};
    }
    return watch;
}

bool PortWatch::Wait(int timeoutMs) {
    if (!watches_) {
        return false; // moved from
    }
    const int inotify = watches_->inotify;
    const int uevent = watches_->uevent;
    std::array<pollfd, 2> fds{};
    nfds_t count = 0;
    if (inotify >= 0) {
        fds[count++] = {inotify, POLLIN, 0};
    }
    if (uevent >= 0) {
        fds[count++] = {uevent, POLLIN, 0};
    }
    const int ready = ::poll(fds.data(), count, timeoutMs);
    if (ready <= 0) {
        return false;
    }
    bool changed = false;
    for (nfds_t i = 0; i < count; ++i) {
        if ((fds[i].revents & POLLIN) == 0) {
            continue;
        }
        if (fds[i].fd == inotify) {
            DrainInotify(inotify);
            changed = true;
        } else {
            changed = DrainUevents(uevent) || changed;
        }
    }
    return changed;
}

} // namespace ostrel
