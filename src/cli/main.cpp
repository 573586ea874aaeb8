// `ostrel`: the command-line front end for scripts and production lines.
#include "app/file_version.h"
#include "cli/cli_context.h"
#include "cli/cli_options.h"
#include "install_paths.h"

#include <CLI/CLI.hpp>
#include <iostream>

int main(int argc, char** argv) {
    using namespace ostrel::cli;
    CliContext ctx;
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
    app.add_option("-p,--port", ctx.port,
                   "Port name as listed by 'ostrel ports', or an absolute device path,\n"
                   "or a reader across the network: rfc2217://HOST:PORT (RFC 2217, the\n"
                   "line follows our settings) or socket://HOST:PORT (raw TCP).\n"
                   "Without it: the remembered port while it is listed, else the only\n"
                   "USB or virtual port when exactly one exists; anything else is a\n"
                   "usage error (exit 2) that lists the candidates")
        ->check(NonEmpty("--port"));
    app.add_option("-b,--baud", ctx.baud, "Baud rate for this run only (not saved)")
        ->check(NumberIn("--baud", 1, kMaxBaud));
    app.add_flag("-v,--verbose", ctx.verbose, "Print the traffic: each command sent and each line received");
    app.add_flag("-q,--quiet", ctx.quiet, "Do not say which port is used and why");
    app.add_option("--log", ctx.logPath,
                   "Append the traffic of this run to FILE, one line per command or reply\n"
                   "with a millisecond timestamp")
        ->check(NonEmpty("--log"));
    app.parse_complete_callback([&ctx] {
        ctx.traffic.SetVerbose(ctx.verbose);
        if (ctx.logPath.empty()) {
            return;
        }
        if (const auto opened = ctx.traffic.OpenLog(ctx.logPath); !opened) {
            throw CLI::ValidationError("--log", "cannot open the log file " + opened.error().text);
        }
    });

    AddPortCommands(app, ctx);
    AddReaderCommands(app, ctx);
    AddUpdateCommands(app, ctx);
    AddStationCommands(app, ctx);

    if (const std::string unknown = UnknownSubcommand(app, argc, argv); !unknown.empty()) {
        std::cerr << "ostrel: unknown subcommand '" << unknown << "' (see 'ostrel --help')" << std::endl;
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
    return ctx.usageError ? kExitUsage : ctx.exitCode;
}
