#include "platform/linux/tty_uevent.h"

namespace ostrel {

std::optional<TtyUevent> ParseTtyUevent(std::string_view datagram) {
    std::string_view action;
    std::string_view subsystem;
    std::string_view devname;
    bool header = true;
    while (!datagram.empty()) {
        const size_t end = datagram.find('\0');
        const std::string_view field = datagram.substr(0, end);
        datagram.remove_prefix(end == std::string_view::npos ? datagram.size() : end + 1);
        if (header) {
            // "add@/devices/...": libudev's messages start with "libudev" instead and are not ours.
            header = false;
            if (field.find('@') == std::string_view::npos) {
                return std::nullopt;
            }
            continue;
        }
        if (field.rfind("ACTION=", 0) == 0) {
            action = field.substr(7);
        } else if (field.rfind("SUBSYSTEM=", 0) == 0) {
            subsystem = field.substr(10);
        } else if (field.rfind("DEVNAME=", 0) == 0) {
            devname = field.substr(8);
        }
    }
    if (subsystem != "tty" || (action != "add" && action != "remove")) {
        return std::nullopt;
    }
    // DEVNAME may carry a folder (a device under /dev/something/); the port is its last part.
    if (const size_t slash = devname.rfind('/'); slash != std::string_view::npos) {
        devname.remove_prefix(slash + 1);
    }
    if (devname.empty()) {
        return std::nullopt;
    }
    return TtyUevent{action == "add", std::string(devname)};
}

} // namespace ostrel
