// The Windows window's command line: --port NAME, --version and --help, parsed into a value.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ostrel {

struct TerminalOptions {
    std::string port; // empty: the remembered port
    bool help = false;
    bool version = false;
    std::optional<std::string> error; // what cannot be used, for the error box
};

// arguments: without the program's name. "--port NAME", "--port=NAME" and "-p NAME"; "-h", "-?",
// "--help"; "-v", "--version". Anything else is an error naming it.
TerminalOptions ParseTerminalOptions(const std::vector<std::string>& arguments);
// What --help shows.
std::string TerminalUsage();

} // namespace ostrel
