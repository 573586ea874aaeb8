#include "update/firmware_file.h"

#include "platform/sys_error.h"

#include <cstdio>
#include <filesystem>

namespace ostrel {

Result<FirmwareFile> CheckFirmwareFile(const std::string& chosen) {
    std::FILE* file = std::fopen(chosen.c_str(), "rb");
    if (!file) {
        return LastSysError();
    }
    std::fclose(file);
    FirmwareFile firmware;
    firmware.title = std::filesystem::path(chosen).stem().string();
    firmware.path = chosen;
    std::error_code error;
    if (auto absolute = std::filesystem::absolute(chosen, error); !error) {
        firmware.path = absolute.lexically_normal().string();
    }
    return firmware;
}

bool RememberFirmwareFile(AppProfile& profile, const FirmwareFile& file) {
    const bool path = profile.WriteProfileString(kProfileDownloadSection, kProfileDownloadPath, file.path).ok();
    const bool title = profile.WriteProfileString(kProfileDownloadSection, kProfileDownloadFile, file.title).ok();
    return path && title;
}

} // namespace ostrel
