// Runs a shell command line for a test and captures its output (stdout and stderr together).
#pragma once

#include <string>

namespace ostrel::test {

struct CommandResult {
    int status = -1; // exit status, -1 when it did not exit normally
    std::string out;
};

CommandResult RunCommand(const std::string& commandLine);
// Runs build/bin/ostrel with args.
CommandResult RunOstrel(const std::string& args);

} // namespace ostrel::test
