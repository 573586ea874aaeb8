// What every `ostrel` subcommand shares: the global options, the host, and opening the reader's port.
#pragma once

#include "base/result.h"
#include "cli/cli_host.h"
#include "cli/traffic.h"
#include "platform/app_profile.h"
#include "serial/serial_link.h"

#include <CLI/CLI.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ostrel::cli {

// Exit status of `ostrel`.
enum ExitCode : int { kExitOk = 0, kExitFailed = 1, kExitUsage = 2 };

struct CliContext {
    std::optional<PortAddress> port; // -p/--port, parsed: a listed name, a device path, a network port
    uint32_t baud = 0;               // -b/--baud: for this run only (0: the profile's or the default)
    int replyWaitMs = 0;             // --reply-wait: every command's wait for its reply (0: its own)
    bool verbose = false;            // -v: print the traffic
    bool quiet = false;              // -q: no "using PORT" note
    std::string logPath;             // --log: append the traffic here
    std::vector<std::string> args;   // the command line after the program's name, as given
    int exitCode = kExitOk;
    // Set when a command found its arguments unusable after parsing (an unclear port): exit 2.
    bool usageError = false;
    CliHost host;
    AppProfile profile;
    Traffic traffic;
};

// Opens the port to use (see ChoosePortFrom: --port, the remembered port while listed, the one USB or
// virtual port) with the profile's line settings (and --baud), starts the receive thread, and feeds
// the traffic (-v, --log) with every received line; says "using PORT (why)" on stderr unless --quiet.
// Fails after saying why on stderr (the caller only puts the error into its --json output): an unclear
// choice (step kStepChoosePort) also sets usageError; an open that failed (step kStepOpenPort, subject
// the port) carries the system's reason and is followed by a hint.
Result<std::unique_ptr<SerialLink>> OpenReaderLink(CliContext& ctx);

// The steps of a failure before any operation: choosing the port, opening it.
inline constexpr const char* kStepChoosePort = "choose port";
inline constexpr const char* kStepOpenPort = "open port";
// A word for a shell: as it is when it holds only safe characters, else in single quotes.
std::string ShellWord(const std::string& word);
// The command that runs this run again as it was given, on port: "ostrel", --port PORT when the port
// was not given, then the words given. For a run that stopped half-way.
std::string RepeatCommand(const CliContext& ctx, const std::string& port);
// What a person must know beside such a command when it reads standard input ("-" among its words): a
// sentence to put after it that says to pipe the same input into it again; empty otherwise.
std::string PipedInputNote(const std::string& command);

// The baud rate a link opened by OpenReaderLink uses.
uint32_t LinkBaud(const SerialLink& link);

// Subcommand groups, each in its own file.
void AddPortCommands(CLI::App& app, CliContext& ctx);    // ports, send
void AddReaderCommands(CLI::App& app, CliContext& ctx);  // setup, program-tag, calibrate, db
void AddUpdateCommands(CLI::App& app, CliContext& ctx);  // flash, hex-info
void AddStationCommands(CLI::App& app, CliContext& ctx); // station
void AddResultsCommands(CLI::App& app, CliContext& ctx); // report, results push, results import

} // namespace ostrel::cli
