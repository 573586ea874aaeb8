// The application profile: the per-user store for the remembered port, its line settings, the last
// firmware file and the command history. On Linux an INI file under $XDG_CONFIG_HOME/Helvor/ (default
// ~/.config/Helvor/), shared by the desktop program and the command-line front end. On Windows the
// current user's registry, HKEY_CURRENT_USER\Software\Helvor\<application name>\<section>, one value
// per entry (strings as REG_SZ, numbers as REG_DWORD), where the application name is the program's file
// name without its extension. A profile given an explicit file is that INI file on both systems.
#pragma once

#include "base/result.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostrel {

// The buffer a profile value is read into: values come back cut to one character less.
inline constexpr size_t kProfileValueChars = 4096;

class AppProfile {
  public:
    // The profile at its usual place (DefaultPath).
    AppProfile();
    // A profile in the INI file at path (tests), on either system.
    explicit AppProfile(std::string path);

    // Where the profile is, for messages: the INI file's path, or on Windows the registry key's name.
    const std::string& Path() const { return path_; }
    // Values read back as the INI functions give them on both systems: one pair of enclosing quotes
    // ("..." or '...') is taken away, and a value is cut to kProfileValueChars - 1 characters.
    // The value of entry, or defaultValue when the profile, the section or the entry is missing or
    // cannot be read. A number stored as such (REG_DWORD) reads as its decimal text.
    std::string GetProfileString(std::string_view section, std::string_view entry,
                                 std::string_view defaultValue = {}) const;
    // The value of entry, or nothing when the profile, the section or the entry is missing or cannot be
    // read (so that an empty value is told from a missing one).
    std::optional<std::string> FindProfileString(std::string_view section, std::string_view entry) const;
    // The value read as a decimal integer (leading blanks, sign, digits; 0 for text without them), or
    // defaultValue when missing or unreadable.
    int GetProfileInt(std::string_view section, std::string_view entry, int defaultValue) const;
    // Writes entry=value into section, creating the profile's directory and file (on Windows its key)
    // on first use. Fails as WritePrivateProfileString fails, or with the registry's error.
    Status WriteProfileString(std::string_view section, std::string_view entry, std::string_view value);
    // Writes value as a number (REG_DWORD on Windows, decimal text in an INI file). Fails as
    // WriteProfileString fails.
    Status WriteProfileInt(std::string_view section, std::string_view entry, int value);
    // Replaces the keys of section with entries in one write, creating the directory and file on
    // first use (on Windows: the key's values are deleted, then entries written as strings). Fails as
    // WritePrivateProfileSection fails, or with the registry's error (on Windows the section may then
    // hold part of entries).
    Status WriteProfileSection(std::string_view section,
                               const std::vector<std::pair<std::string, std::string>>& entries);

    // The usual place: the INI file's path, or on Windows "HKEY_CURRENT_USER\Software\Helvor\" and
    // the application name, for messages.
    static std::string DefaultPath();

  private:
    std::string path_;
    bool inRegistry_ = false; // Windows: the default profile's values live in the registry
};

} // namespace ostrel
