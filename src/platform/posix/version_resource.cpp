/*
 * Answers version-string lookups from constants compiled in from the version block, under the key
 * names a version resource uses. OfThisProgram always succeeds and marks the resource loaded.
 * Value returns the matching string, or an empty one for an unknown name or a resource that was
 * never loaded.
 */
#include "platform/version_resource.h"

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

Result<VersionResource> VersionResource::OfThisProgram() {
    VersionResource resource;
    resource.loaded_ = true;
    return resource;
}

std::string VersionResource::Value(std::string_view name) const {
    if (!loaded_) {
        return {};
    }
    for (const auto& [key, value] : kVersionStrings) {
        if (name == key) {
            return value;
        }
    }
    return {};
}

} // namespace ostrel
