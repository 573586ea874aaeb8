// The program's own name, version and copyright line, read at run time from the version block that
// the build generates from the project version.
#pragma once

#include <string>

namespace ostrel {

class CFileVersion {
  public:
    CFileVersion() = default;
    CFileVersion(const CFileVersion&) = delete;
    CFileVersion& operator=(const CFileVersion&) = delete;
    ~CFileVersion() { Close(); }

    // Loads the version block; false when there is none (the callers then keep their template texts).
    bool Open();
    // The named string of the block ("ProductName", "ProductVersion", "LegalCopyright", ...); empty
    // when nothing is loaded or the value is missing.
    std::string QueryValue(const std::string& valueName) const;
    std::string GetProductName() const { return QueryValue("ProductName"); }
    void Close();
    bool IsOpen() const { return open_; }

  private:
    bool open_ = false;
};

} // namespace ostrel
