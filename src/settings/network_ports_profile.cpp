/*
 * Keeps the recent network ports as one profile value with the names joined by ';'.
 * ReadRecentNetworkPorts splits that value and skips names that do not parse or that repeat.
 * RememberNetworkPort moves the new name to the front of that list and writes the whole value
 * back.
 */
#include "settings/network_ports_profile.h"

#include "netport/network_port_name.h"
#include "settings/com_profile.h"

#include <algorithm>

namespace ostrel {
namespace {

// Between two names in the stored value: a character no network port name holds.
constexpr char kSeparator = ';';

} // namespace

std::vector<std::string> ReadRecentNetworkPorts(const AppProfile& profile) {
    const std::string stored = profile.GetProfileString(kComSettingsSection, kRecentNetworkPortsEntry, "");
    std::vector<std::string> names;
    size_t at = 0;
    // Using <= lets the piece after the last separator be read too; at only passes the size after
    // that piece, through at = end + 1.
    while (at <= stored.size() && names.size() < kRecentNetworkPortsLimit) {
        size_t end = stored.find(kSeparator, at);
        if (end == std::string::npos) {
            end = stored.size();
        }
        const std::string name = stored.substr(at, end - at);
        if (ParseNetworkPortName(name) && std::find(names.begin(), names.end(), name) == names.end()) {
            names.push_back(name);
        }
        at = end + 1;
    }
    return names;
}

Status RememberNetworkPort(AppProfile& profile, const std::string& name) {
    std::vector<std::string> names = ReadRecentNetworkPorts(profile);
    names.erase(std::remove(names.begin(), names.end(), name), names.end());
    names.insert(names.begin(), name);
    if (names.size() > kRecentNetworkPortsLimit) {
        names.resize(kRecentNetworkPortsLimit);
    }
    std::string value;
    for (const std::string& n : names) {
        value += (value.empty() ? "" : std::string(1, kSeparator)) + n;
    }
    return profile.WriteProfileString(kComSettingsSection, kRecentNetworkPortsEntry, value);
}

} // namespace ostrel
