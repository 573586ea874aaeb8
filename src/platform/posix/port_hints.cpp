#include "platform/port_hints.h"

#include "base/messages.h"
#include "platform/posix/linux_ports.h"

#include <cerrno>
#include <filesystem>
#include <fstream>

namespace ostrel {
namespace fs = std::filesystem;

std::string OpenFailureHint(int code, const std::string& devicePath) {
    if (IsMissingDevice(code)) {
        return kHintNoDevice + devicePath + kHintNoDeviceQuestion;
    }
    switch (code) {
    case EACCES:
    case EPERM:
        return kHintNoPermission + devicePath + kHintDialoutGroup + kUdevRuleExample + kHintUdevRuleWhere;
    case EBUSY: {
        const std::string holders = ProcessesHolding(devicePath);
        return devicePath + kHintInUse + (holders.empty() ? "" : kHintInUseBy + holders) + kHintCloseOther;
    }
    default:
        return {};
    }
}

bool IsMissingDevice(int code) {
    return code == ENOENT || code == ENODEV || code == ENXIO;
}

std::string ProcessesHolding(const std::string& devicePath, const std::string& procDir) {
    std::error_code ec;
    const fs::path device = fs::weakly_canonical(devicePath, ec);
    std::string holders;
    for (const auto& process : fs::directory_iterator(procDir, ec)) {
        const std::string pid = process.path().filename().string();
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::error_code e2;
        for (const auto& fd : fs::directory_iterator(process.path() / "fd", e2)) {
            std::error_code e3;
            if (fs::read_symlink(fd.path(), e3) != device || e3) {
                continue;
            }
            std::string name;
            std::getline(std::ifstream(process.path() / "comm"), name);
            holders += (holders.empty() ? "" : ", ") + pid + (name.empty() ? "" : " (" + name + ")");
            break;
        }
    }
    return holders;
}

} // namespace ostrel
