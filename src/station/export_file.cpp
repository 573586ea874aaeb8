#include "station/export_file.h"

#include "platform/file_io.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace ostrel {
namespace {

// Readers of one serial number exporting in the same second are few; past this, something is wrong.
constexpr int kMaxExportNameTries = 1000;

} // namespace

std::string ExportFileName(const std::string& serial, const std::string& portName,
                           const std::string& startTime) {
    std::string name = serial;
    if (name.empty()) {
        // A device path names the reader by its last part.
        const size_t slash = portName.rfind('/');
        name = slash == std::string::npos ? portName : portName.substr(slash + 1);
    }
    for (char& c : name) {
        const bool plain = std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
        c = plain ? c : '_';
    }
    if (name.empty() || name.find_first_not_of('.') == std::string::npos) {
        name = "reader";
    }
    std::string stamp;
    for (const char c : startTime) {
        if (std::isdigit(static_cast<unsigned char>(c)) || c == 'T' || c == 'Z') {
            stamp += c;
        }
    }
    return name + "-" + stamp + ".xml";
}

Result<std::string> ReserveExportFile(const std::string& folder, const std::string& name) {
    const size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string suffix = dot == std::string::npos ? std::string() : name.substr(dot);
    int lastError = EEXIST;
    for (int n = 1; n <= kMaxExportNameTries; ++n) {
        const std::string file = n == 1 ? name : stem + "-" + std::to_string(n) + suffix;
        const std::string path = (std::filesystem::path(folder) / file).string();
        // Created only when the name is free, in one step of the system's: two readers (or two stations
        // on one share) never get the same file.
        const Status created = CreateNewFile(path);
        if (created) {
            return path;
        }
        lastError = created.error().code;
        if (lastError != EEXIST) {
            break;
        }
    }
    return Error{lastError, "cannot create an export file for " + name + " in " + folder + ": " +
                                std::strerror(lastError)};
}

} // namespace ostrel
