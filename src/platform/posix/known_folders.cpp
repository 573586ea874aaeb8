#include "platform/known_folders.h"

#include <filesystem>
#include <system_error>

namespace ostrel {

// The settings file stays in the folder the program starts in, and file dialogs open in the working
// directory, as the Linux window has always done.
std::optional<std::string> UserSettingsFolder() {
    return std::nullopt;
}

std::optional<std::string> UserDocumentsFolder() {
    return std::nullopt;
}

std::optional<std::string> ProgramFolder() {
    // Linux names the running program's file here; another Unix may not.
    std::error_code ec;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || !program.has_parent_path()) {
        return std::nullopt;
    }
    return program.parent_path().string();
}

} // namespace ostrel
