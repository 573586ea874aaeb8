/*
 * Runs a command line through the shell, with stderr merged into stdout, and collects all output
 * until the command ends. It then decodes the exit status.
 */
#include "support/run_command.h"

#include <array>
#include <cstdio>
#include <sys/wait.h>

namespace ostrel::test {

CommandResult RunCommand(const std::string& commandLine) {
    CommandResult r;
    FILE* pipe = ::popen((commandLine + " 2>&1").c_str(), "r");
    if (!pipe) {
        return r;
    }
    std::array<char, 512> buf{};
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) {
        r.out.append(buf.data(), n);
    }
    const int status = ::pclose(pipe);
    // A command ended by a signal gives -1. A failed popen also leaves -1, with empty output.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

CommandResult RunOstrel(const std::string& args) {
    return RunCommand(std::string(OSTREL_BIN_DIR) + "/ostrel " + args);
}

} // namespace ostrel::test
