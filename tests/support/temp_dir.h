// Scratch files for tests on either system: a fresh directory removed with everything in it, and
// whole-file reads and writes that leave the bytes as they are.
#pragma once

#include <filesystem>
#include <string>

namespace ostrel::test {

// A fresh directory under the system's temporary directory (its path in the system's own form), removed
// with everything in it.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return path_; }
    // name inside the directory, joined with the system's own separator (paths the program builds
    // itself compare equal).
    std::string File(const std::string& name) const { return path_ + kSeparator + name; }

  private:
    static constexpr char kSeparator = static_cast<char>(std::filesystem::path::preferred_separator);
    std::string path_;
};

// Reads a whole file (empty when missing).
std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& content);

} // namespace ostrel::test
