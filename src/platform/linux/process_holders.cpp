// The processes holding a device, from their open files under /proc.
#include "platform/linux/device_tree.h"
#include "platform/posix/device_ports.h"

#include <filesystem>
#include <fstream>

namespace ostrel {
namespace fs = std::filesystem;
namespace {

// The number N of a pseudo-terminal's slave /dev/pts/N; empty for any other device.
std::string PtsNumber(const fs::path& device) {
    const std::string name = device.filename().string();
    if (device.parent_path() != "/dev/pts" || name.empty() ||
        name.find_first_not_of("0123456789") != std::string::npos) {
        return {};
    }
    return name;
}

// Whether the process at processDir holds the master side of pseudo-terminal number pts: it serves
// that terminal (a virtual reader), and is no program the user should close to free it. The kernel
// tells a master's terminal in the descriptor's fdinfo ("tty-index:").
bool HoldsMasterOf(const fs::path& processDir, const std::string& pts) {
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator(processDir / "fd", ec)) {
        std::error_code e2;
        const fs::path target = fs::read_symlink(fd.path(), e2);
        if (e2 || (target != "/dev/ptmx" && target != "/dev/pts/ptmx")) {
            continue;
        }
        std::ifstream info(processDir / "fdinfo" / fd.path().filename());
        for (std::string line; std::getline(info, line);) {
            const size_t value = line.find_first_not_of(" \t", 10);
            if (line.rfind("tty-index:", 0) == 0 && value != std::string::npos && line.substr(value) == pts) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

std::string ProcessesHolding(const std::string& devicePath, const std::string& procDir) {
    std::error_code ec;
    const fs::path device = fs::weakly_canonical(devicePath, ec);
    const std::string pts = PtsNumber(device);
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
            if (!pts.empty() && HoldsMasterOf(process.path(), pts)) {
                break;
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
