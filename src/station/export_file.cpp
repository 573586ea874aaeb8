#include "station/export_file.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>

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
    // The readers of one station reserve one after another; "x" keeps another process out as well.
    static std::mutex reserving;
    std::lock_guard lock(reserving);
    int lastError = EEXIST;
    for (int n = 1; n <= kMaxExportNameTries; ++n) {
        const std::string path = folder + "/" + (n == 1 ? name : stem + "-" + std::to_string(n) + suffix);
        std::FILE* file = std::fopen(path.c_str(), "wbx");
        if (file == nullptr && errno == EINVAL) {
            // A C library without "x" (an old Windows runtime): the check and the create under the lock.
            std::error_code ec;
            if (std::filesystem::exists(path, ec)) {
                errno = EEXIST;
            } else {
                file = std::fopen(path.c_str(), "wb");
            }
        }
        if (file != nullptr) {
            std::fclose(file);
            return path;
        }
        lastError = errno;
        if (lastError != EEXIST) {
            break;
        }
    }
    return Error{lastError, "cannot create an export file for " + name + " in " + folder + ": " +
                                std::strerror(lastError)};
}

} // namespace ostrel
