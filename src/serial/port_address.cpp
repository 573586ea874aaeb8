#include "serial/port_address.h"

#include "netport/network_port.h"

namespace ostrel {
namespace {

// The prefix of a Windows device path ("\\.\COM12"): the port's name follows it.
constexpr std::string_view kWindowsDevicePrefix = "\\\\.\\";

} // namespace

std::string PortAddress::DisplayName() const {
    if (IsLocal() && name.starts_with(kWindowsDevicePrefix) && name.size() > kWindowsDevicePrefix.size()) {
        return name.substr(kWindowsDevicePrefix.size());
    }
    return name;
}

PortCapabilities PortAddress::Capabilities() const {
    return IsLocal() ? PortCapabilities{} : NetworkPort::CapabilitiesOf(network.scheme);
}

Result<PortAddress> ParsePortAddress(std::string_view text) {
    if (!IsNetworkPortName(text)) {
        return LocalPortAddress(std::string(text));
    }
    auto network = ParseNetworkPortName(text);
    if (!network) {
        Error e = network.error();
        e.subject = std::string(text);
        return e;
    }
    PortAddress address;
    address.kind = network->scheme == NetworkScheme::kRawTcp ? PortKind::kRawTcp : PortKind::kRfc2217;
    address.network = *network;
    // As the user wrote it: the name a profile and the recovery command repeat.
    address.name = std::string(text);
    return address;
}

PortAddress LocalPortAddress(std::string name) {
    PortAddress address;
    address.name = std::move(name);
    return address;
}

} // namespace ostrel
