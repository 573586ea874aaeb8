// The serial devices Linux knows: the tty class in sysfs, keeping the devices that have a driver.
#include "platform/file_io.h"
#include "platform/linux/device_tree.h"
#include "platform/port_enum.h"

#include <filesystem>

namespace ostrel {
namespace fs = std::filesystem;
namespace {

constexpr const char* kSysClassTty = "/sys/class/tty";

// Attribute files under /sys hold one short line.
constexpr size_t kMaxAttributeBytes = 4096;

// The first line of a small attribute file; empty when it cannot be read.
std::string ReadFirstLine(const fs::path& p) {
    auto text = ReadWholeFile(p.string(), kMaxAttributeBytes);
    if (!text) {
        return {};
    }
    return text->substr(0, text->find('\n'));
}

// An 8250-family port that the kernel created without finding a UART behind it.
bool IsPhantomSerial8250(const fs::path& ttyDir) {
    std::error_code ec;
    if (fs::exists(ttyDir / "type", ec)) {
        return ReadFirstLine(ttyDir / "type") == "0"; // PORT_UNKNOWN
    }
    auto driver = fs::read_symlink(ttyDir / "device" / "driver", ec);
    return !ec && driver.filename() == "serial8250";
}

} // namespace

std::vector<std::string> ListSerialDevices() {
    return ListSerialDevices(kSysClassTty);
}

std::vector<std::string> ListSerialDevices(const std::string& sysClassTty) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(sysClassTty, ec)) {
        const fs::path dir = entry.path();
        std::error_code e2;
        if (!fs::exists(dir / "device" / "driver", e2)) {
            continue; // virtual consoles and ptys have no driver behind them
        }
        const std::string name = dir.filename().string();
        if (name.rfind("ttyS", 0) == 0 && IsPhantomSerial8250(dir)) {
            continue;
        }
        names.push_back(name);
    }
    return names;
}

} // namespace ostrel
