// The version information the running program carries: its product name, version, copyright line and
// the other named strings. On Windows the program's version resource (VERSIONINFO), in its first
// translation; on Linux the version block the build generates from the project version.
#pragma once

#include "base/result.h"

#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

class VersionResource {
  public:
    // Empty: every value is empty.
    VersionResource() = default;

    // The running program's version information. Fails with ENOENT when the program carries none
    // (a Windows program linked without its resource), else with the system's error.
    static Result<VersionResource> OfThisProgram();

    // The named string ("ProductName", "ProductVersion", "LegalCopyright", "FileDescription"...);
    // empty when it is missing. Never fails.
    std::string Value(std::string_view name) const;

  private:
    std::vector<unsigned char> block_; // Windows: the resource as the system hands it out
    std::wstring stringTable_;         // Windows: "\StringFileInfo\<language><code page>\"
    bool loaded_ = false;
};

} // namespace ostrel
