// The processes holding a device, from their open files under /proc.
#include "platform/linux/device_tree.h"
#include "platform/posix/device_ports.h"

#include <filesystem>
#include <fstream>

namespace ostrel {
namespace fs = std::filesystem;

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

std::string PortHolders(const std::string& devicePath) {
    return ProcessesHolding(devicePath);
}

} // namespace ostrel
