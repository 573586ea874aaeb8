#include "station/station_ports.h"

#include "platform/port_details.h"
#include "platform/port_enum.h"
#include "serial/port_address.h"
#include "station/port_order.h"

#include <algorithm>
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
int PositionOf(const std::vector<PortPosition>& positions, const std::string& port,
               const PortDetails& details) {
    const std::string byIdName = details.byIdPath.empty()
                                     ? std::string()
                                     : std::filesystem::path(details.byIdPath).filename().string();
    const std::string device = PortDevice(port);
    for (const auto& entry : positions) {
        const bool named = entry.port == port || (!byIdName.empty() && entry.port == byIdName) ||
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

std::vector<std::string> ReaderPorts() {
    std::vector<std::string> ports;
    for (const auto& name : ListAllPorts()) {
        if (IsReaderPort(name)) {
            ports.push_back(name);
        }
    }
    std::sort(ports.begin(), ports.end(),
              [](const std::string& a, const std::string& b) { return NaturalLess(a, b); });
    return ports;
}

std::vector<std::string> PresentPorts(const std::vector<std::string>& named) {
    const std::vector<std::string> listed = ListAllPorts();
    std::vector<std::string> present;
    for (const auto& port : named) {
        std::error_code ec;
        // A network port is always offered: whether its server answers shows when the run connects.
        const auto address = ParsePortAddress(port);
        const bool there = address && !address->IsLocal() ? true
                           : port.front() == '/'
                               ? std::filesystem::exists(port, ec)
                               : std::find(listed.begin(), listed.end(), port) != listed.end();
        if (there) {
            present.push_back(port);
        }
    }
    return present;
}

ReaderPort DescribePort(const std::string& port, const std::vector<PortPosition>& positions) {
    ReaderPort reader;
    reader.port = port;
    const PortDetails details = ReadPortDetails(port);
    reader.byId = details.byIdPath.empty() ? std::string()
                                           : std::filesystem::path(details.byIdPath).filename().string();
    reader.serial = details.serial;
    reader.position = PositionOf(positions, port, details);
    return reader;
}

std::string PortDevice(const std::string& port) {
    if (const auto address = ParsePortAddress(port); !address || !address->IsLocal()) {
        return {}; // a network port has no device of this machine's to compare
    }
    const std::string path = ResolvePortPath(port);
    return path.empty() ? std::string() : DeviceOf(path);
}

std::optional<SamePort> FindSamePort(const std::vector<std::string>& ports) {
    std::map<std::string, std::string> seen; // device to the first port naming it
    for (const auto& port : ports) {
        const std::string device = PortDevice(port);
        if (device.empty()) {
            continue;
        }
        const auto [it, fresh] = seen.emplace(device, port);
        if (!fresh) {
            return SamePort{it->second, port};
        }
    }
    return std::nullopt;
}

bool PortStillThere(const PortAddress& port) {
    if (!port.IsLocal()) {
        return true; // a lost connection says so in its own reason
    }
    const std::string path = ResolvePortPath(port.name);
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
                return DescribePort(port, {}).byId == old.byId;
            });
            if (now == listed.end()) {
                plan.notes.push_back(old.port + ": its reader " + old.byId +
                                     " is not plugged in now: not retried");
            } else if (std::find(plan.ports.begin(), plan.ports.end(), *now) == plan.ports.end()) {
                plan.ports.push_back(*now);
            }
            continue;
        }
        // A fixed port (the console, a built-in UART) the record tells nothing about may hold anything
        // by now: it is run again only when named with --ports.
        const auto address = ParsePortAddress(old.port);
        const bool local = !address || address->IsLocal();
        if (local && old.serial.empty() && !IsReaderPort(old.port)) {
            plan.notes.push_back(old.port +
                                 " is no USB or virtual port and its record names no serial number: "
                                 "not retried (name it with --ports to run it again)");
            continue;
        }
        if (PresentPorts({old.port}).empty()) {
            plan.notes.push_back(old.port + " is not there now: not retried");
            continue;
        }
        const ReaderPort now = DescribePort(old.port, {});
        if (const auto other = OtherDevice(old, now.byId, now.serial)) {
            plan.notes.push_back(old.port + " leads to another device now (" + *other + "): not retried");
            continue;
        }
        plan.ports.push_back(old.port);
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
