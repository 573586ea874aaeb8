#include "update/firmware_file.h"

#include "platform/file_io.h"
#include "update/hex_image.h"

#include <filesystem>

namespace ostrel {

Result<FirmwareFile> CheckFirmwareFile(const std::string& chosen) {
    // Read as the update reads it: a FIFO or a device would block an open for reading, and a file that
    // cannot be used is better refused before it is remembered.
    if (auto text = ReadWholeFile(chosen, kMaxHexFileBytes); !text) {
        return text.error();
    }
    return FirmwareFileOf(chosen);
}

FirmwareFile FirmwareFileOf(const std::string& path) {
    FirmwareFile firmware;
    firmware.title = std::filesystem::path(path).stem().string();
    firmware.name = std::filesystem::path(path).filename().string();
    firmware.path = path;
    std::error_code error;
    if (auto absolute = std::filesystem::absolute(path, error); !error) {
        firmware.path = absolute.lexically_normal().string();
    }
    return firmware;
}

Status RememberFirmwareFile(AppProfile& profile, const FirmwareFile& file) {
    if (auto path = profile.WriteProfileString(kProfileDownloadSection, kProfileDownloadPath, file.path);
        !path) {
        return path;
    }
    return profile.WriteProfileString(kProfileDownloadSection, kProfileDownloadFile, file.title);
}

std::optional<FirmwareFile> RememberedFirmwareFile(const AppProfile& profile) {
    const std::string path = profile.GetProfileString(kProfileDownloadSection, kProfileDownloadPath);
    if (path.empty()) {
        return std::nullopt;
    }
    auto firmware = CheckFirmwareFile(path);
    if (!firmware) {
        return std::nullopt;
    }
    return *firmware;
}

} // namespace ostrel
