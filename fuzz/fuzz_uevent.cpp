// The hotplug watcher's uevent parser over any datagram: a tty it reports has a plain device name.
#include "platform/linux/tty_uevent.h"
#include "platform/port_watch.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto event = ostrel::ParseTtyUevent(std::string_view(reinterpret_cast<const char*>(data), size));
    if (event && (event->name.empty() || event->name.find('/') != std::string::npos)) {
        __builtin_trap(); // the port is the name's last part, never a path
    }
    return 0;
}
