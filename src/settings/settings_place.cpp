/*
 * Chooses the settings file: beside the start folder, or, when a per-user folder is given and the
 * start folder is not writable, in that folder, which is created and seeded with the start
 * folder's file.
 */
#include "settings/settings_place.h"

#include "platform/file_io.h"
#include "settings/settings_file.h"

#include <filesystem>
#include <system_error>

namespace ostrel {

namespace {

// Going through u8string makes the bytes read as UTF-8 rather than in the system's narrow
// encoding.
std::filesystem::path FsPath(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

} // namespace

std::string SettingsFileFor(const std::string& startDirectory, const std::optional<std::string>& userFolder) {
    const std::string beside = SettingsFilePath(startDirectory);
    if (!userFolder || CheckWritableFolder(startDirectory)) {
        return beside;
    }
    const std::string own = SettingsFilePath(*userFolder);
    std::error_code ec;
    // Failures here show at the save, which names the file and the system's reason.
    std::filesystem::create_directories(FsPath(*userFolder), ec);
    if (!std::filesystem::exists(FsPath(own), ec) && std::filesystem::is_regular_file(FsPath(beside), ec)) {
        std::filesystem::copy_file(FsPath(beside), FsPath(own), ec);
    }
    return own;
}

} // namespace ostrel
