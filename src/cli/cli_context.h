// What every `ostrel` subcommand shares: the global options, the host, and opening the reader's port.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <memory>
#include <string>

#include "cli/cli_host.h"
#include "platform/app_profile.h"
#include "serial/serial_link.h"

namespace ostrel::cli {

// Exit status of `ostrel`.
enum ExitCode : int { kExitOk = 0, kExitFailed = 1, kExitUsage = 2 };

struct CliContext {
    std::string port;      // --port: a listed name or an absolute device path
    uint32_t baud = 0;     // --baud: for this run only (0: the profile's or the default)
    bool verbose = false;  // -v: print the traffic
    int exitCode = kExitOk;
    CliHost host;
    AppProfile profile;
};

// The port to use: --port, else the profile's remembered "COM_Port" when given, else the first
// listed port; empty when there is none.
std::string ChoosePort(const CliContext& ctx);
// Opens the chosen port with the profile's line settings (and --baud), starts the receive thread and,
// with -v, prints each received line. On failure prints "Failed to open " + name and returns null.
std::unique_ptr<SerialLink> OpenReaderLink(CliContext& ctx);

// Subcommand groups, each in its own file.
void AddPortCommands(CLI::App& app, CliContext& ctx);   // ports, send
void AddReaderCommands(CLI::App& app, CliContext& ctx); // setup, program-tag, calibrate, db
void AddUpdateCommands(CLI::App& app, CliContext& ctx); // flash, hex-info

} // namespace ostrel::cli
