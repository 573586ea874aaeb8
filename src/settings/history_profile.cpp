/*
 * Stores the console's command history as numbered entries in one profile section and reads them
 * back in order.
 */
#include "settings/history_profile.h"

#include <optional>

namespace ostrel {

namespace {

std::string KeyFor(size_t number) {
    return kCommandHistoryKeyPrefix + std::to_string(number);
}

bool Storable(const std::string& command) {
    return command.size() <= kStoredCommandMaxLength && command.find_first_of("\r\n") == std::string::npos;
}

} // namespace

std::vector<std::string> ReadCommandHistory(const AppProfile& profile, size_t limit) {
    std::vector<std::string> commands;
    // Reading stops at the first missing number, so a gap hides every later entry.
    for (size_t number = 1; number <= limit; ++number) {
        std::optional<std::string> command =
            profile.FindProfileString(kCommandHistorySection, KeyFor(number));
        if (!command) {
            break;
        }
        commands.push_back(std::move(*command));
    }
    return commands;
}

Status WriteCommandHistory(AppProfile& profile, const std::vector<std::string>& commands) {
    std::vector<std::pair<std::string, std::string>> entries;
    for (const std::string& command : commands) {
        if (Storable(command)) {
            // Numbering counts only the commands kept, so a skipped one leaves no gap; each
            // command is stored in double quotes.
            entries.emplace_back(KeyFor(entries.size() + 1), "\"" + command + "\"");
        }
    }
    return profile.WriteProfileSection(kCommandHistorySection, entries);
}

} // namespace ostrel
