// The network ports the user entered in the window ("Network port..."), most recent first, kept in the
// application profile beside the remembered port (section "COM_Settings"), so that the port list offers
// them again.
#pragma once

#include "platform/app_profile.h"

#include <string>
#include <vector>

namespace ostrel {

inline constexpr const char* kRecentNetworkPortsEntry = "Recent_Network_Ports";
// How many entered network ports the list keeps.
inline constexpr size_t kRecentNetworkPortsLimit = 8;

// The remembered network ports, most recent first; names that no longer parse are left out.
std::vector<std::string> ReadRecentNetworkPorts(const AppProfile& profile);
// Puts name first (once) and keeps at most kRecentNetworkPortsLimit. Fails as the profile's write fails.
Status RememberNetworkPort(AppProfile& profile, const std::string& name);

} // namespace ostrel
