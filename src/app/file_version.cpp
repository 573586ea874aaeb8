/*
 * Loads this program's version information into resource_ and answers string lookups from it; a
 * failed Open resets to empty, so QueryValue then returns empty strings.
 */
#include "app/file_version.h"

#include <utility>

namespace ostrel {

bool CFileVersion::Open() {
    auto resource = VersionResource::OfThisProgram();
    if (!resource) {
        Close();
        return false;
    }
    resource_ = std::move(*resource);
    open_ = true;
    return true;
}

std::string CFileVersion::QueryValue(const std::string& valueName) const {
    if (!open_) {
        return {};
    }
    return resource_.Value(valueName);
}

void CFileVersion::Close() {
    resource_ = VersionResource();
    open_ = false;
}

} // namespace ostrel
