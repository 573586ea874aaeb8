// The serial devices of a Unix without Linux's sysfs: the character devices in /dev whose names are the
// usual serial names. Nothing tells a device with a UART behind it from one without here, so every
// name the system created is listed (opening one without hardware fails with the system's reason).
#include "platform/port_enum.h"

#include <filesystem>
#include <string_view>

namespace ostrel {
namespace fs = std::filesystem;
namespace {

constexpr const char* kDevDir = "/dev";

// "tty" and an upper-case letter (ttyS0, ttyUSB0, ttyACM0, ttyU0), or a call-out device ("cua", "cu.");
// lower-case names after "tty" are consoles and pseudo-terminals (ttyv0, ttyp0, ttys000, tty1 too).
bool IsSerialDeviceName(std::string_view name) {
    if (name.size() > 3 && name.substr(0, 3) == "tty") {
        return name[3] >= 'A' && name[3] <= 'Z';
    }
    return name.size() > 3 && (name.substr(0, 3) == "cua" || name.substr(0, 3) == "cu.");
}

} // namespace

std::vector<std::string> ListSerialDevices() {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(kDevDir, ec)) {
        std::error_code e2;
        const std::string name = entry.path().filename().string();
        if (IsSerialDeviceName(name) && entry.is_character_file(e2)) {
            names.push_back(name);
        }
    }
    return names;
}

} // namespace ostrel
