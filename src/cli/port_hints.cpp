#include "cli/port_hints.h"

#include <cerrno>
#include <filesystem>
#include <fstream>

namespace ostrel::cli {
namespace fs = std::filesystem;

std::string OpenFailureHint(int code, const std::string& devicePath) {
    switch (code) {
    case EACCES:
    case EPERM:
        return "This user may not open " + devicePath +
               ": add it to the dialout group (sudo usermod -aG dialout $USER, then log in again) or "
               "install the udev rule " +
               kUdevRuleExample + " in /etc/udev/rules.d.";
    case EBUSY: {
        const std::string holders = ProcessesHolding(devicePath);
        return devicePath + " is in use" + (holders.empty() ? "" : " by " + holders) +
               ". Close the other program (a terminal program, another ostrel, ModemManager or brltty "
               "probing the adapter) and try again.";
    }
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return "No device at " + devicePath + ": is the reader plugged in? See 'ostrel ports'.";
    default:
        return {};
    }
}

std::string NoAnswerHint(const std::string& port, unsigned baud) {
    return "No answer from the reader on " + port + " at " + std::to_string(baud) +
           " baud: check the port and the baud rate (--baud), and whether the reader is in its bootloader.";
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

} // namespace ostrel::cli
