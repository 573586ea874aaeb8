// Unix only: the virtual readers run on pseudo-terminals.
#include "support/station_fixture.h"

#include "virtual_reader.h"

#include <filesystem>
#include <sstream>

namespace ostrel::test {

// getline drops each newline. A final line without an end still counts, and a trailing newline
// adds no empty line: "a\nb\n" gives two lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

sim::VirtualReader& StationFixture::StartReader(sim::VirtualReaderOptions options) {
    // Every fixture reader gets `eraseTimeScale` 0, whatever the caller passed.
    options.eraseTimeScale = 0;
    readers_.push_back(std::make_unique<sim::VirtualReader>(options));
    std::string error;
    // A failed start is only a non-fatal expectation: the reader stays in `readers_` and is
    // returned anyway.
    EXPECT_TRUE(readers_.back()->Start(&error)) << options.name << ": " << error;
    return *readers_.back();
}

sim::VirtualReader& StationFixture::StartReader(const std::string& name) {
    sim::VirtualReaderOptions options;
    options.name = name;
    return StartReader(options);
}

// The variables prefix the command, so they hold only for that ostrel run and leave the test
// process's own environment alone.
std::string StationFixture::Ostrel(const std::string& args) const {
    return "XDG_CONFIG_HOME=" + dir_.Path() + " XDG_RUNTIME_DIR=" + runtime_.Path() + " " + OSTREL_BIN_DIR +
           "/ostrel " + args;
}

bool StationFixture::OstrelBuilt() {
    return std::filesystem::exists(std::string(OSTREL_BIN_DIR) + "/ostrel");
}

} // namespace ostrel::test
