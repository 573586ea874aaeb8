#include "app/technician_guide.h"

#include "platform/known_folders.h"

namespace ostrel {

namespace {

// The guide's place below the program's folder, one part a step.
constexpr const char* kGuideParts[] = {"doc", "guide", "index.html"};

} // namespace

std::string TechnicianGuidePath(const std::string& programFolder) {
    // A Windows folder ("C:\Program Files\...") takes backslashes, any other slashes.
    const char separator = programFolder.find('\\') != std::string::npos ? '\\' : '/';
    std::string path = programFolder;
    for (const char* part : kGuideParts) {
        if (!path.empty() && path.back() != separator) {
            path += separator;
        }
        path += part;
    }
    return path;
}

std::string TechnicianGuidePath() {
    const auto folder = ProgramFolder();
    return folder ? TechnicianGuidePath(*folder) : std::string();
}

std::string TechnicianGuideMissing(const std::string& path) {
    return "The technician's guide was not found: " +
           (path.empty() ? std::string("(the program's folder is unknown)") : path);
}

} // namespace ostrel
