#include "support/temp_dir.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace ostrel::test {

namespace {

// Names tried before giving up; they clash only with leftovers of other runs.
constexpr int kNameAttempts = 100;

// Our paths are UTF-8 on both systems; Windows would read a narrow path in its code page.
std::filesystem::path PathOf(const std::string& utf8) {
    return std::u8string(utf8.begin(), utf8.end());
}

} // namespace

TempDir::TempDir() {
    std::random_device seed;
    std::mt19937_64 random(seed());
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    for (int attempt = 0; attempt < kNameAttempts && !ec; ++attempt) {
        const std::filesystem::path candidate = base / ("ostrel-test-" + std::to_string(random()));
        if (std::filesystem::create_directory(candidate, ec) && !ec) {
            // Private, as mkdtemp makes it (on Windows this only keeps it writable).
            std::filesystem::permissions(candidate, std::filesystem::perms::owner_all, ec);
            const std::u8string utf8 = candidate.u8string();
            path_.assign(utf8.begin(), utf8.end());
            return;
        }
        ec.clear();
    }
}

TempDir::~TempDir() {
    std::error_code ec;
    if (!path_.empty()) {
        std::filesystem::remove_all(PathOf(path_), ec);
    }
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(PathOf(path), std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(PathOf(path), std::ios::binary | std::ios::trunc);
    out << content;
}

} // namespace ostrel::test
