// The command line's history in the application profile, in a section of its own
// ("Command_History"): one key per command, Command1 the oldest. Each value is written in double
// quotes, so blanks at either end of a command survive the file's trimming.
#pragma once

#include "base/result.h"
#include "platform/app_profile.h"

#include <string>
#include <vector>

namespace ostrel {

inline constexpr const char* kCommandHistorySection = "Command_History";
inline constexpr const char* kCommandHistoryKeyPrefix = "Command"; // + 1, 2, ...
// The longest command kept across runs; reader commands are a few dozen characters.
inline constexpr size_t kStoredCommandMaxLength = 1024;

// The stored commands, oldest first: Command1, Command2, ... up to the first one missing, at most
// limit. An unreadable or absent profile gives none.
std::vector<std::string> ReadCommandHistory(const AppProfile& profile, size_t limit);
// Replaces the section with commands (oldest first) in one write. A command the file cannot hold
// (a line break in it, or longer than kStoredCommandMaxLength) is left out. Fails as the profile's
// write fails; the file is then as it was.
Status WriteCommandHistory(AppProfile& profile, const std::vector<std::string>& commands);

} // namespace ostrel
