// The desktop program's command line, one table for both windows: --port, --send, --log,
// --screenshot, --help and --version, their words and their parsing into a value. The Qt window hands
// the table to Qt's parser (which adds Qt's own options); the Win32 window parses with it.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ostrel {

struct TerminalOptionRow {
    const char* shortName; // "p", or empty
    const char* longName;  // "port"
    const char* valueName; // "NAME"; every option of the table takes a value
    const char* description;
};
inline constexpr size_t kTerminalOptionCount = 4;
extern const TerminalOptionRow kTerminalOptions[kTerminalOptionCount];
// The first lines of --help, after the usage line.
extern const char* const kTerminalDescription;

struct TerminalOptions {
    std::string port;                      // empty: the remembered port
    std::optional<std::string> send;       // typed into the command line and sent once the window is up
    std::optional<std::string> log;        // the traffic log's file from start-up
    std::optional<std::string> screenshot; // a picture of the window, then the window closes
    bool help = false;
    bool version = false;
    std::optional<std::string> error; // what cannot be used, for the error box
};

// arguments: without the program's name. "--NAME VALUE", "--NAME=VALUE" and "-p VALUE"; "-h", "-?",
// "/?", "--help"; "-v", "--version". Anything else is an error naming it; --help and --version are
// answered whatever else is there.
TerminalOptions ParseTerminalOptions(const std::vector<std::string>& arguments);
// What --help shows, lines ending in "\n".
std::string TerminalUsage();

} // namespace ostrel
