// The program's own name, version and copyright line, read at run time from its version information
// (platform/version_resource.h: the version resource on Windows, the version block the build generates
// from the project version on Linux).
#pragma once

#include "platform/version_resource.h"

#include <string>

namespace ostrel {

class CFileVersion {
  public:
    CFileVersion() = default;
    CFileVersion(const CFileVersion&) = delete;
    CFileVersion& operator=(const CFileVersion&) = delete;
    ~CFileVersion() { Close(); }

    // Loads the version information; false when the program carries none (the callers then keep their
    // template texts).
    bool Open();
    // The named string of the version information ("ProductName", "ProductVersion", "LegalCopyright",
    // ...); empty when nothing is loaded or the value is missing.
    std::string QueryValue(const std::string& valueName) const;
    std::string GetProductName() const { return QueryValue("ProductName"); }
    void Close();
    bool IsOpen() const { return open_; }

  private:
    VersionResource resource_;
    bool open_ = false;
};

} // namespace ostrel
