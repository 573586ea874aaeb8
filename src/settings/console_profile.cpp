#include "settings/console_profile.h"

#include <algorithm>

namespace ostrel {

std::optional<int> ReadConsoleFontSize(const AppProfile& profile) {
    const int points = profile.GetProfileInt(kConsoleSection, kConsoleFontSizeKey, 0);
    if (points < kConsoleFontMinPoints || points > kConsoleFontMaxPoints) {
        return std::nullopt;
    }
    return points;
}

Status WriteConsoleFontSize(AppProfile& profile, int points) {
    return profile.WriteProfileInt(kConsoleSection, kConsoleFontSizeKey,
                                   std::clamp(points, kConsoleFontMinPoints, kConsoleFontMaxPoints));
}

} // namespace ostrel
