/*
 * Keeps the application's settings in one ini file, at a path fixed when the object is built.
 * Every read and write passes that path to the ini helpers. The write calls create the parent
 * folders first, so a first save works on a fresh system.
 */
#include "platform/app_profile.h"

#include "platform/ini_file.h"

#include <cstdlib>
#include <filesystem>

namespace ostrel {

std::string AppProfile::DefaultPath() {
    std::filesystem::path base;
    // XDG_CONFIG_HOME counts only when absolute, HOME only when non-empty. For example,
    // HOME=/home/a with no XDG value gives /home/a/.config plus the fixed subfolder and file name.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        base = std::filesystem::path(home) / ".config";
    } else {
        base = "/tmp";
    }
    return (base / "Helvor" / "ostrel-terminal.conf").string();
}

AppProfile::AppProfile() : AppProfile(DefaultPath()) {}
AppProfile::AppProfile(std::string path) : path_(std::move(path)) {}

std::string AppProfile::GetProfileString(std::string_view section, std::string_view entry,
                                         std::string_view defaultValue) const {
    return GetPrivateProfileString(section, entry, defaultValue, path_, kProfileValueChars);
}

// Unlike GetProfileString, this tells a missing entry (nullopt) from an empty value. An unreadable
// file also gives nullopt.
std::optional<std::string> AppProfile::FindProfileString(std::string_view section,
                                                         std::string_view entry) const {
    const auto text = ReadIniFile(path_);
    if (!text) {
        return std::nullopt;
    }
    bool found = false;
    std::string value = IniLookup(*text, section, entry, {}, &found);
    if (!found) {
        return std::nullopt;
    }
    // Keeps at most kProfileValueChars - 1 characters of the value.
    if (value.size() >= kProfileValueChars) {
        value.resize(kProfileValueChars - 1);
    }
    return value;
}

int AppProfile::GetProfileInt(std::string_view section, std::string_view entry, int defaultValue) const {
    return GetPrivateProfileInt(section, entry, defaultValue, path_);
}

Status AppProfile::WriteProfileString(std::string_view section, std::string_view entry,
                                      std::string_view value) {
    std::error_code ec;
    // The error code of create_directories is dropped; only the write's Status is returned.
    std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), ec);
    return WritePrivateProfileString(section, entry, value, path_);
}

Status AppProfile::WriteProfileSection(std::string_view section,
                                       const std::vector<std::pair<std::string, std::string>>& entries) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), ec);
    return WritePrivateProfileSection(section, entries, path_);
}

// Goes through WriteProfileString, so the parent folders are created here as well.
Status AppProfile::WriteProfileInt(std::string_view section, std::string_view entry, int value) {
    return WriteProfileString(section, entry, std::to_string(value));
}

} // namespace ostrel
