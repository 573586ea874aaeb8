#include "station/station_ports.h"

#include "platform/port_details.h"
#include "platform/port_enum.h"
#include "serial/port_address.h"
#include "station/port_order.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>

namespace ostrel {
namespace {

// The device a path leads to, for comparing two names of one port; empty when it leads nowhere.
std::string DeviceOf(const std::string& path) {
    std::error_code ec;
    const auto device = std::filesystem::canonical(path, ec);
    return ec ? std::string() : device.string();
}

// The position the positions file gives port: by its name, its by-id name or path, or any path that
// leads to its device; 0 when it gives none.
int PositionOf(const std::vector<PortPosition>& positions, const PortAddress& port,
               const PortDetails& details) {
    const std::string byIdName = details.byIdPath.empty()
                                     ? std::string()
                                     : std::filesystem::path(details.byIdPath).filename().string();
    const std::string device = PortDevice(port);
    for (const auto& entry : positions) {
        const bool named = entry.port == port.ProfileText() ||
                           (!byIdName.empty() && entry.port == byIdName) ||
                           (!details.byIdPath.empty() && entry.port == details.byIdPath);
        if (named || (entry.port.front() == '/' && !device.empty() && DeviceOf(entry.port) == device)) {
            return entry.position;
        }
    }
    return 0;
}

// Whether port is a USB or virtual port: a reader on a line is never on the console or a fixed UART.
bool IsReaderPort(const std::string& port) {
    const PortDetails details = ReadPortDetails(port);
    return details.usb || details.virtualPort;
}

} // namespace

Result<PortAddress> ParseStationPort(const std::string& port) {
    auto address = ParsePortAddress(port);
    if (!address) {
        Error e = address.error();
        if (e.code == 0) {
            e.code = EINVAL;
        }
        e.text = "port " + port + ": " + e.text;
        return e;
    }
    return address;
}

std::vector<std::string> PortTexts(const std::vector<PortAddress>& ports) {
    std::vector<std::string> texts;
    for (const auto& port : ports) {
        texts.push_back(port.ProfileText());
    }
    return texts;
}

std::vector<PortAddress> ReaderPorts() {
    std::vector<std::string> names;
    for (const auto& name : ListAllPorts()) {
        if (IsReaderPort(name)) {
            names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return NaturalLess(a, b); });
    std::vector<PortAddress> ports;
    for (auto& name : names) {
        ports.push_back(LocalPortAddress(std::move(name))); // listed by the system: a local device
    }
    return ports;
}

std::vector<PortAddress> PresentPorts(const std::vector<PortAddress>& named) {
    const std::vector<std::string> listed = ListAllPorts();
    std::vector<PortAddress> present;
    for (const auto& port : named) {
        std::error_code ec;
        const std::string& name = port.ProfileText();
        // A network port is always offered: whether its server answers shows when the run connects.
        const bool there = port.IsNetwork() ? true
                           : name.front() == '/'
                               ? std::filesystem::exists(name, ec)
                               : std::find(listed.begin(), listed.end(), name) != listed.end();
        if (there) {
            present.push_back(port);
        }
    }
    return present;
}

ReaderPort DescribePort(const PortAddress& port, const std::vector<PortPosition>& positions) {
    ReaderPort reader;
    reader.address = port;
    reader.port = port.ProfileText();
    const PortDetails details = ReadPortDetails(reader.port);
    reader.byId = details.byIdPath.empty() ? std::string()
                                           : std::filesystem::path(details.byIdPath).filename().string();
    reader.serial = details.serial;
    reader.position = PositionOf(positions, port, details);
    return reader;
}

std::string PortDevice(const PortAddress& port) {
    if (!port.IsLocal()) {
        return {}; // a network port has no device of this machine's to compare
    }
    const std::string path = ResolvePortPath(port.ProfileText());
    return path.empty() ? std::string() : DeviceOf(path);
}

std::optional<SamePort> FindSamePort(const std::vector<PortAddress>& ports) {
    std::map<std::string, std::string> seen; // device to the first port naming it
    for (const auto& port : ports) {
        const std::string device = PortDevice(port);
        if (device.empty()) {
            continue;
        }
        const auto [it, fresh] = seen.emplace(device, port.DisplayName());
        if (!fresh) {
            return SamePort{it->second, port.DisplayName()};
        }
    }
    return std::nullopt;
}

bool PortStillThere(const PortAddress& port) {
    if (!port.IsLocal()) {
        return true; // a lost connection says so in its own reason
    }
    const std::string path = ResolvePortPath(port.ProfileText());
    std::error_code ec;
    return !path.empty() && std::filesystem::exists(path, ec);
}

RetryPlan PlanRetry(const std::vector<FailedReader>& failed) {
    RetryPlan plan;
    const std::vector<std::string> listed = ListAllPorts();
    for (const auto& old : failed) {
        if (!old.byId.empty()) {
            // The stable name finds the reader wherever it is plugged in now.
            const auto now = std::find_if(listed.begin(), listed.end(), [&](const std::string& port) {
                return DescribePort(LocalPortAddress(port), {}).byId == old.byId;
            });
            if (now == listed.end()) {
                plan.notes.push_back(old.port + ": its reader " + old.byId +
                                     " is not plugged in now: not retried");
            } else if (const PortAddress found = LocalPortAddress(*now);
                       std::find(plan.ports.begin(), plan.ports.end(), found) == plan.ports.end()) {
                plan.ports.push_back(found);
            }
            continue;
        }
        // A fixed port (the console, a built-in UART) the record tells nothing about may hold anything
        // by now: it is run again only when named with --ports.
        const auto address = ParseStationPort(old.port);
        if (!address) {
            plan.notes.push_back(address.error().text + ": not retried");
            continue;
        }
        if (address->IsLocal() && old.serial.empty() && !IsReaderPort(old.port)) {
            plan.notes.push_back(old.port +
                                 " is no USB or virtual port and its record names no serial number: "
                                 "not retried (name it with --ports to run it again)");
            continue;
        }
        if (PresentPorts({*address}).empty()) {
            plan.notes.push_back(old.port + " is not there now: not retried");
            continue;
        }
        const ReaderPort now = DescribePort(*address, {});
        if (const auto other = OtherDevice(old, now.byId, now.serial)) {
            plan.notes.push_back(old.port + " leads to another device now (" + *other + "): not retried");
            continue;
        }
        plan.ports.push_back(*address);
    }
    return plan;
}

std::set<std::string> BusyPorts(const std::vector<ReaderView>& views) {
    std::set<std::string> busy;
    for (const auto& view : views) {
        if (view.phase == ReaderView::Phase::Waiting || view.phase == ReaderView::Phase::Running) {
            busy.insert(view.reader.port);
        }
    }
    return busy;
}

} // namespace ostrel
