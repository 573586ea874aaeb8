/*
 * Parses the terminal window's arguments left to right into TerminalOptions, returning at the
 * first unusable one with its message in error, and builds the help text.
 */
#include "win32gui/command_line.h"

#include "platform/app_profile.h"

namespace ostrel {

TerminalOptions ParseTerminalOptions(const std::vector<std::string>& arguments) {
    TerminalOptions options;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& arg = arguments[i];
        if (arg == "-h" || arg == "-?" || arg == "--help" || arg == "/?") {
            // Help and version only set flags, so an unknown argument after "-h" still returns an
            // error.
            options.help = true;
        } else if (arg == "-v" || arg == "--version") {
            options.version = true;
        } else if (arg == "--port" || arg == "-p") {
            // "--port" given last or followed by an empty string is an error; options parsed
            // before it stay set.
            if (i + 1 >= arguments.size() || arguments[i + 1].empty()) {
                options.error = "Option " + arg + " needs a port name, e.g. " + arg + " COM3.";
                return options;
            }
            // The pre-increment consumes the name so it is not parsed as an argument; a later port
            // option overrides an earlier one.
            options.port = arguments[++i];
        } else if (arg.rfind("--port=", 0) == 0 && arg.size() > 7) {
            options.port = arg.substr(7);
        } else {
            options.error = "Unknown argument: " + arg;
            return options;
        }
    }
    return options;
}

std::string TerminalUsage() {
    return "Usage: ostrel-terminal [--port NAME]\r\n"
           "\r\n"
           "Service and configuration window for the Ostrel RFID reader on a serial line.\r\n"
           "\r\n"
           "  -p, --port NAME   Open port NAME at start-up instead of the remembered one\r\n"
           "                    (COM3, or a network port such as rfc2217://HOST:PORT).\r\n"
           "  -v, --version     Show the version.\r\n"
           "  -h, --help        Show this help.\r\n"
           "\r\n"
           "Reader settings are kept in \"Ostrel Terminal.ini\" in the folder the program starts in;\r\n"
           "the remembered port and its line settings in " +
           AppProfile::DefaultPath() + ".";
}

} // namespace ostrel
