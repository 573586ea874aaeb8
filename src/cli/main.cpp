// `ostrel`: the command-line front end for scripts and production lines.
#include "app/file_version.h"
#include "cli/cli_context.h"

#include <CLI/CLI.hpp>

int main(int argc, char** argv) {
    using namespace ostrel::cli;
    CliContext ctx;
    CLI::App app{"ostrel - talk to, configure and update an Ostrel reader over a serial line.\n"
                 "Exit status: 0 success, 1 the operation failed, 2 usage error."};
    app.require_subcommand(1);
    ostrel::CFileVersion version;
    version.Open();
    app.set_version_flag("--version", "ostrel " + version.QueryValue("ProductVersion"),
                         "Print the program name and version and exit");
    app.add_option("--port", ctx.port, "Port name as listed by 'ostrel ports', or an absolute device path");
    app.add_option("--baud", ctx.baud, "Baud rate for this run only (not saved)")->check(CLI::PositiveNumber);
    app.add_flag("-v,--verbose", ctx.verbose, "Print the traffic: each command sent and each line received");

    AddPortCommands(app, ctx);
    AddReaderCommands(app, ctx);
    AddUpdateCommands(app, ctx);

    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return kExitUsage;
    }
    return ctx.exitCode;
}
