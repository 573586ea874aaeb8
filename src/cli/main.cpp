// `ostrel`: the command-line front end for scripts and production lines.
#include "app/file_version.h"
#include "cli/cli_context.h"
#include "cli/cli_options.h"
#include "cli/monitor_command.h"
#include "cli/output_lines.h"
#include "install_paths.h"
#include "platform/broken_pipe.h"
#include "platform/standard_descriptors.h"
#include "serial/port_address.h"

#include <CLI/CLI.hpp>
#include <iostream>

namespace {

// The exit status once the outputs are settled: a traffic log (said on stderr when it failed) or a
// standard output that could not be written turns a success into a failure.
int SettleOutputs(ostrel::cli::CliContext& ctx, int status) {
    using namespace ostrel::cli;
    const bool logLost = !ctx.traffic.LogStatus();
    const ostrel::Status written = Output().StdoutStatus();
    if (!written) {
        ErrLine("ostrel: cannot write to standard output: " + written.error().text);
    }
    return status == kExitOk && (logLost || !written) ? kExitFailed : status;
}

} // namespace

int main(int argc, char** argv) {
    using namespace ostrel::cli;
    // Before anything is opened: a closed stdout's number must never go to a port, a log or a socket.
    ostrel::TakeClosedStandardDescriptors();
    // A closed pipe on stdout or stderr (`| head`, a closed SSH session) makes a write fail instead of
    // ending the program: a reader is never left half-way for it, and the failure is reported.
    ostrel::IgnoreBrokenPipe();
    CliContext ctx;
    ctx.args.assign(argv + 1, argv + argc);
    CLI::App app{"ostrel - talk to, configure and update an Ostrel reader over a serial line.\n"
                 "Exit status: 0 success, 1 the operation failed, 2 usage error."};
    app.require_subcommand(1);
    app.footer(std::string("Every command with examples: ") + ostrel::install::kCliGuide +
               "\nStation mode and its recipes: " + ostrel::install::kStationGuide +
               "\nA commented example recipe: " + ostrel::install::kExampleRecipe);
    // Global options may also follow the subcommand (ostrel send VER --port ttyVR0); set before the
    // subcommands are added, which inherit it.
    app.fallthrough();
    ostrel::CFileVersion version;
    version.Open();
    app.set_version_flag("--version", "ostrel " + version.QueryValue("ProductVersion"),
                         "Print the program name and version and exit");
    // The port is parsed here, once, where the user gives it: a malformed network address is a usage
    // error with the parser's reason, before any command runs.
    app.add_option_function<std::string>(
           "-p,--port",
           [&ctx](const std::string& text) {
               auto address = ostrel::ParsePortAddress(text);
               if (!address) {
                   throw CLI::ValidationError("--port", text + ": " + address.error().text);
               }
               ctx.port = std::move(*address);
           },
           "Port name as listed by 'ostrel ports', or an absolute device path,\n"
           "or a reader across the network: rfc2217://HOST:PORT (RFC 2217, the\n"
           "line follows our settings) or socket://HOST:PORT (raw TCP).\n"
           "Without it: the remembered port while it is listed, else the only\n"
           "USB or virtual port when exactly one exists; anything else is a\n"
           "usage error (exit 2) that lists the candidates")
        ->check(NonEmpty("--port"));
    app.add_option("-b,--baud", ctx.baud, "Baud rate for this run only (not saved)")
        ->check(NumberIn("--baud", 1, kMaxBaud));
    app.add_option("--reply-wait", ctx.replyWaitMs,
                   "Wait this many ms for each reply of the reader instead of each command's\n"
                   "own wait (setup 1500, BT/BTM 3500, program-tag 5500, calibrate read 5000,\n"
                   "db 3500): longer for a slow radio link, shorter for a quick check")
        ->check(NumberIn("--reply-wait", 1, 600000));
    app.add_flag("-v,--verbose", ctx.verbose, "Print the traffic: each command sent and each line received");
    app.add_flag("-q,--quiet", ctx.quiet, "Do not say which port is used and why");
    app.add_option("--log", ctx.logPath,
                   "Append the traffic of this run to FILE, one line per command or reply\n"
                   "with a millisecond timestamp (station: a folder, one log per reader and run)")
        ->check(NonEmpty("--log"))
        ->check(CLI::Validator(
            [](std::string& value) {
                return value == "-" ? std::string("--log takes a file; -v prints the traffic on stderr")
                                    : std::string();
            },
            "FILE"));
    app.parse_complete_callback([&ctx, &app] {
        ctx.traffic.SetVerbose(ctx.verbose);
        // The station keeps one log per reader and run in the folder --log names.
        if (ctx.logPath.empty() || app.got_subcommand("station")) {
            return;
        }
        if (const auto opened = ctx.traffic.OpenLog(ctx.logPath); !opened) {
            throw CLI::ValidationError("--log", "cannot open the log file " + opened.error().text);
        }
    });

    AddPortCommands(app, ctx);
    AddMonitorCommand(app, ctx);
    AddReaderCommands(app, ctx);
    AddUpdateCommands(app, ctx);
    AddStationCommands(app, ctx);
    AddResultsCommands(app, ctx);

    if (const std::string unknown = UnknownSubcommand(app, argc, argv); !unknown.empty()) {
        ErrLine("ostrel: unknown subcommand '" + unknown + "' (see 'ostrel --help')");
        return kExitUsage;
    }
    if (const std::string unknown = UnknownOption(app, argc, argv); !unknown.empty()) {
        ErrLine("ostrel: unknown option '" + unknown + "' (see 'ostrel --help')");
        return kExitUsage;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return kExitUsage;
    }
    return SettleOutputs(ctx, ctx.usageError ? kExitUsage : ctx.exitCode);
}
