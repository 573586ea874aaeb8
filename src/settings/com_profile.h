// The remembered port and its line settings in the application profile, section "COM_Settings".
#pragma once

#include "platform/app_profile.h"
#include "platform/com_settings.h"

#include <string>

namespace ostrel {

inline constexpr const char* kComSettingsSection = "COM_Settings";
inline constexpr const char* kComPortEntry = "COM_Port";

// The remembered port name; empty when none was stored.
std::string ReadComPortName(const AppProfile& profile);
// Reads the thirteen stored fields into settings (each with its default when missing); the fields
// that are not stored but would disturb the line (error replacement, null stripping, RTS control,
// abort on error) are cleared, the rest of settings is kept.
void ReadComSettings(const AppProfile& profile, ComSettings& settings);
// Writes the port name and the thirteen fields; false when the profile could not be written.
bool WriteComSettings(AppProfile& profile, const std::string& portName, const ComSettings& settings);

} // namespace ostrel
