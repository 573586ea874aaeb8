// What to tell a user whose port could not be opened, beside the system's reason: a denied open points
// at the dialout group and the udev rule the package ships, a busy port names the process that holds
// it when /proc shows it, and a missing device asks whether the reader is plugged in. Both front ends
// show these hints, the window below its "Failed to open" line and `ostrel` on stderr.
#pragma once

#include "install_paths.h"

#include <string>

namespace ostrel {

// Where the package puts its udev rule for the reader's USB adapter.
inline constexpr const char* kUdevRuleExample = install::kUdevRuleExample;

// The hint for an open of devicePath that failed with errno code; empty when there is none to give
// (code 0 or an errno without a known remedy). Never fails.
std::string OpenFailureHint(int code, const std::string& devicePath);
// Whether code says that there is no device at the path (ENOENT, ENODEV, ENXIO).
bool IsMissingDevice(int code);

} // namespace ostrel
