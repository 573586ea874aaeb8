// The console's text size and View choices (timestamps, hex view, scrollback) in the application profile,
// in a section of its own ("Console_Settings"), so the window opens as the technician last left it.
#pragma once

#include "base/result.h"
#include "platform/app_profile.h"

#include <cstddef>
#include <optional>

namespace ostrel {

inline constexpr const char* kConsoleSection = "Console_Settings";
inline constexpr const char* kConsoleFontSizeKey = "FontSize";
// Point sizes the console takes: smaller is unreadable, larger leaves too few characters on a line.
inline constexpr int kConsoleFontMinPoints = 6;
inline constexpr int kConsoleFontMaxPoints = 32;

inline constexpr const char* kConsoleStampsKey = "Timestamps";
inline constexpr const char* kConsoleHexViewKey = "HexView";
inline constexpr const char* kConsoleScrollbackKey = "ScrollbackLines"; // 0: the character limit

// The View menu's choices.
struct ViewChoices {
    bool stamps = false;
    bool hexView = false;
    size_t scrollbackLines = 0;
    bool operator==(const ViewChoices&) const = default;
};

// The stored choices; a value out of range reads as its default.
ViewChoices ReadViewChoices(const AppProfile& profile, size_t maxScrollbackLines);
// Stores the choices. Fails as the profile's write fails.
Status WriteViewChoices(AppProfile& profile, const ViewChoices& choices);

// The stored size, or nothing when none is stored or it lies outside the sizes the console takes.
std::optional<int> ReadConsoleFontSize(const AppProfile& profile);
// Stores points (clamped to the sizes the console takes). Fails as the profile's write fails.
Status WriteConsoleFontSize(AppProfile& profile, int points);

} // namespace ostrel
