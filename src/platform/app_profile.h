// The application profile: the per-user store for the remembered port, its line settings and the last
// firmware file. An INI file under $XDG_CONFIG_HOME/Helvor/ (default ~/.config/Helvor/), shared by the
// desktop program and the command-line front end.
#pragma once

#include "base/result.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostrel {

class AppProfile {
  public:
    // The profile at its usual place.
    AppProfile();
    // A profile at an explicit file (tests).
    explicit AppProfile(std::string path);

    const std::string& Path() const { return path_; }
    std::string GetProfileString(std::string_view section, std::string_view entry,
                                 std::string_view defaultValue = {}) const;
    int GetProfileInt(std::string_view section, std::string_view entry, int defaultValue) const;
    // Writes entry=value into section, creating the profile's directory and file on first use.
    // Fails as WritePrivateProfileString fails.
    Status WriteProfileString(std::string_view section, std::string_view entry, std::string_view value);
    Status WriteProfileInt(std::string_view section, std::string_view entry, int value);
    // Replaces the keys of section with entries in one write, creating the directory and file on
    // first use. Fails as WritePrivateProfileSection fails.
    Status WriteProfileSection(std::string_view section,
                               const std::vector<std::pair<std::string, std::string>>& entries);

    static std::string DefaultPath();

  private:
    std::string path_;
};

} // namespace ostrel
