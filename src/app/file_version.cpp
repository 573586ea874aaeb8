#include "app/file_version.h"

#include "version_block.h"

#include <utility>

namespace ostrel {

namespace {

// The strings of the version block, by the names the version resource gives them.
constexpr std::pair<const char*, const char*> kVersionStrings[] = {
    {"ProductName", version::kProductName}, {"ProductVersion", version::kProductVersion},
    {"FileVersion", version::kFileVersion}, {"LegalCopyright", version::kLegalCopyright},
    {"CompanyName", version::kCompanyName}, {"FileDescription", "Serial Terminal for Ostrel"},
};

} // namespace

bool CFileVersion::Open() {
    open_ = true;
    return true;
}

std::string CFileVersion::QueryValue(const std::string& valueName) const {
    if (!open_) {
        return {};
    }
    for (const auto& [name, value] : kVersionStrings) {
        if (valueName == name) {
            return value;
        }
    }
    return {};
}

void CFileVersion::Close() {
    open_ = false;
}

} // namespace ostrel
