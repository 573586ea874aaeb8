// What sysfs and /dev/serial/by-id tell about a real serial device.
#include "platform/linux/device_tree.h"
#include "platform/posix/device_ports.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace ostrel {
namespace fs = std::filesystem;
namespace {

// A USB serial device's interface sits one or two levels below the device that carries idVendor
// (ttyUSB: interface/ttyUSBn; ttyACM: the interface itself); a few more levels are searched for hubs
// that nest differently, no further, so that a platform port never borrows a distant attribute.
constexpr int kUsbSearchLevels = 4;
// Attribute files are one short line; more is not read.
constexpr std::streamsize kAttributeLimit = 256;

std::string ReadAttribute(const fs::path& file) {
    std::ifstream in(file);
    std::string text(static_cast<size_t>(kAttributeLimit), '\0');
    in.read(text.data(), kAttributeLimit);
    text.resize(static_cast<size_t>(in.gcount()));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

void ReadUsbDevice(const fs::path& device, PortDetails& details) {
    std::error_code ec;
    fs::path dir = fs::canonical(device, ec);
    if (ec) {
        return;
    }
    for (int level = 0; level < kUsbSearchLevels && dir.has_relative_path();
         ++level, dir = dir.parent_path()) {
        if (!fs::exists(dir / "idVendor", ec)) {
            continue;
        }
        details.usb = true;
        details.vidPid = ReadAttribute(dir / "idVendor") + ":" + ReadAttribute(dir / "idProduct");
        details.manufacturer = ReadAttribute(dir / "manufacturer");
        details.product = ReadAttribute(dir / "product");
        details.serial = ReadAttribute(dir / "serial");
        return;
    }
}

std::string FindById(const std::string& byIdDir, const std::string& devicePath) {
    std::error_code ec;
    const fs::path device = fs::weakly_canonical(devicePath, ec);
    std::vector<std::string> links;
    for (const auto& entry : fs::directory_iterator(byIdDir, ec)) {
        std::error_code e2;
        if (fs::weakly_canonical(entry.path(), e2) == device && !e2) {
            links.push_back(entry.path().string());
        }
    }
    std::sort(links.begin(), links.end()); // one answer whatever the directory order
    return links.empty() ? std::string() : links.front();
}

} // namespace

PortDetails ReadPortDetails(const std::string& name, const SystemPaths& paths) {
    PortDetails details;
    details.name = name;
    details.devicePath = (fs::path(paths.devDir) / name).string();
    const fs::path device = fs::path(paths.sysClassTty) / name / "device";
    std::error_code ec;
    const fs::path driver = fs::canonical(device / "driver", ec);
    if (!ec) {
        details.driver = driver.filename().string();
    }
    ReadUsbDevice(device, details);
    details.byIdPath = FindById(paths.byIdDir, details.devicePath);
    return details;
}

PortDetails ReadDevicePortDetails(const std::string& name) {
    return ReadPortDetails(name, SystemPaths{});
}

} // namespace ostrel
