// The console's text size in the application profile, in a section of its own ("Console_Settings"),
// so the window opens with the size the technician last chose.
#pragma once

#include "base/result.h"
#include "platform/app_profile.h"

#include <optional>

namespace ostrel {

inline constexpr const char* kConsoleSection = "Console_Settings";
inline constexpr const char* kConsoleFontSizeKey = "FontSize";
// Point sizes the console takes: smaller is unreadable, larger leaves too few characters on a line.
inline constexpr int kConsoleFontMinPoints = 6;
inline constexpr int kConsoleFontMaxPoints = 32;

// The stored size, or nothing when none is stored or it lies outside the sizes the console takes.
std::optional<int> ReadConsoleFontSize(const AppProfile& profile);
// Stores points (clamped to the sizes the console takes). Fails as the profile's write fails.
Status WriteConsoleFontSize(AppProfile& profile, int points);

} // namespace ostrel
