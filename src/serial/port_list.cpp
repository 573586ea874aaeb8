/*
 * Gathers the system's port names into one ";"-separated string, newest in front, then walks that
 * string from the front to fill a list control, describing each port as virtual, by its USB
 * product, maker or ids, or not at all.
 */
#include "serial/port_list.h"

#include "base/messages.h"
#include "platform/port_enum.h"

namespace ostrel {

int EnumerateComPorts(std::string& list) {
    for (const std::string& name : ListAllPorts()) {
        if (name.empty() || name.find(';') != std::string::npos) {
            continue; // a ";" would split the name when the list is read back
        }
        // Already listed as an entry: the name must stand between separators.
        const std::string entry = name + ";";
        // The name counts only at the list's start or right after a ";": "COM1;" inside "XCOM1;"
        // does not count.
        const bool present = list.rfind(entry, 0) == 0 || list.find(";" + entry) != std::string::npos;
        if (!present) {
            list.insert(0, entry);
        }
    }
    return 1;
}

std::string PortDescription(const PortDetails& details) {
    if (details.virtualPort) {
        return kMsgVirtualReaderPort;
    }
    if (!details.usb) {
        return {};
    }
    if (!details.product.empty()) {
        return details.product;
    }
    return details.manufacturer.empty() ? details.vidPid : details.manufacturer;
}

bool FillComPortList(ListControl& ports) {
    std::string list;
    EnumerateComPorts(list);
    ports.ResetContent();
    for (;;) {
        const size_t semi = list.find(';');
        // A ";" at the front would give an empty name, so it ends the walk just as the list's end
        // does.
        if (semi == std::string::npos || semi == 0) {
            break;
        }
        const std::string name = list.substr(0, semi);
        ports.AddString(name, PortDescription(ReadPortDetails(name)));
        list.erase(0, semi + 1);
    }
    return true;
}

} // namespace ostrel
