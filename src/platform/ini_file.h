// Private-profile (INI) files with the Windows semantics: sections and keys match without regard to
// case, values are trimmed of blanks, the first write creates the file and the section, and a write
// keeps every other line of the file as it was.
#pragma once

#include "base/result.h"

#include <string>
#include <string_view>

namespace ostrel {

// The value of key in section, or defaultValue when the file, the section or the key is missing.
// At most maxChars - 1 characters are returned, as the Windows buffer would hold.
std::string GetPrivateProfileString(std::string_view section, std::string_view key,
                                    std::string_view defaultValue, const std::string& path,
                                    size_t maxChars = 260);
// The value read as a decimal integer (leading blanks, sign, digits), or defaultValue when missing.
int GetPrivateProfileInt(std::string_view section, std::string_view key, int defaultValue,
                         const std::string& path);
// Writes key=value into section. Fails with the errno of the write (the file then stays as it was).
Status WritePrivateProfileString(std::string_view section, std::string_view key, std::string_view value,
                                 const std::string& path);

// Pure forms over the file's text, for tests and fuzzing.
std::string IniLookup(std::string_view text, std::string_view section, std::string_view key,
                      std::string_view defaultValue, bool* found = nullptr);
std::string IniUpdate(std::string_view text, std::string_view section, std::string_view key,
                      std::string_view value);

} // namespace ostrel
