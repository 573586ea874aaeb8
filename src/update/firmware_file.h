// The firmware file the user chose, and where the profile remembers it for the next update: both front
// ends remember it the same way, so the desktop program offers the file `ostrel flash` last used.
#pragma once

#include "base/result.h"
#include "platform/app_profile.h"

#include <optional>
#include <string>

namespace ostrel {

// Profile section and keys of the last firmware file.
inline constexpr const char* kProfileDownloadSection = "Download_Settings";
inline constexpr const char* kProfileDownloadPath = "Download_Path"; // the absolute path
inline constexpr const char* kProfileDownloadFile = "Download_File"; // its name without extension

struct FirmwareFile {
    std::string path;  // absolute and normalised where the working directory is known
    std::string title; // the file name without its extension (as the profile keeps it)
    std::string name;  // the file name as shown, its extension included
};

// The chosen file as it will be used. Fails as ReadWholeFile fails (not a regular file, larger than
// kMaxHexFileBytes, no permission), without blocking on a FIFO.
Result<FirmwareFile> CheckFirmwareFile(const std::string& chosen);
// The names of a file already read (FirmwareFileOf does not open it again): its absolute, normalised
// path and its title.
FirmwareFile FirmwareFileOf(const std::string& path);

// Stores file as the last firmware file. Fails with the system's reason when the profile could not be
// written (its file unreadable, read-only, a directory, the disk full); the profile is then as it was.
Status RememberFirmwareFile(AppProfile& profile, const FirmwareFile& file);
// The last firmware file the profile remembers, when it can still be used; none otherwise.
std::optional<FirmwareFile> RememberedFirmwareFile(const AppProfile& profile);

} // namespace ostrel
