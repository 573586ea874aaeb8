/*
 * Reads and writes the console's font size and View choices in the profile's console section; a
 * stored value out of range reads as its default rather than failing.
 */
#include "settings/console_profile.h"

#include <algorithm>

namespace ostrel {

std::optional<int> ReadConsoleFontSize(const AppProfile& profile) {
    // The fallback 0 lies below the smallest size, so a missing entry also gives nullopt.
    const int points = profile.GetProfileInt(kConsoleSection, kConsoleFontSizeKey, 0);
    if (points < kConsoleFontMinPoints || points > kConsoleFontMaxPoints) {
        return std::nullopt;
    }
    return points;
}

Status WriteConsoleFontSize(AppProfile& profile, int points) {
    // A size outside the range is stored at its nearest end: 40 points is written as 32.
    return profile.WriteProfileInt(kConsoleSection, kConsoleFontSizeKey,
                                   std::clamp(points, kConsoleFontMinPoints, kConsoleFontMaxPoints));
}

ViewChoices ReadViewChoices(const AppProfile& profile, size_t maxScrollbackLines) {
    ViewChoices choices;
    // Only a stored 1 turns a choice on; any other number leaves it off.
    choices.stamps = profile.GetProfileInt(kConsoleSection, kConsoleStampsKey, 0) == 1;
    choices.hexView = profile.GetProfileInt(kConsoleSection, kConsoleHexViewKey, 0) == 1;
    const int lines = profile.GetProfileInt(kConsoleSection, kConsoleScrollbackKey, 0);
    // Zero, a negative number or one above the caller's maximum keeps the default 0; with a
    // maximum of 5000, a stored 9000 reads as 0.
    if (lines > 0 && static_cast<size_t>(lines) <= maxScrollbackLines) {
        choices.scrollbackLines = static_cast<size_t>(lines);
    }
    return choices;
}

Status WriteViewChoices(AppProfile& profile, const ViewChoices& choices) {
    // The writes stop at the first failure, so later keys keep their old values.
    if (Status written = profile.WriteProfileInt(kConsoleSection, kConsoleStampsKey, choices.stamps ? 1 : 0);
        !written) {
        return written;
    }
    if (Status written =
            profile.WriteProfileInt(kConsoleSection, kConsoleHexViewKey, choices.hexView ? 1 : 0);
        !written) {
        return written;
    }
    return profile.WriteProfileInt(kConsoleSection, kConsoleScrollbackKey,
                                   static_cast<int>(choices.scrollbackLines));
}

} // namespace ostrel
