/*
 * Parses the command line and writes its help from one option table. Find matches an argument
 * against each row's "--long" or "-short" form, and Store routes the value by long name: port into
 * a plain string, the rest into optionals through Slot. ParseTerminalOptions walks the arguments
 * once, trying the help and version words, then "--name value" or "-p value", then "--name=value".
 * It keeps only the first error and goes on parsing, so help and version are still seen.
 * TerminalUsage lays the rows out in two columns and ends with where settings are kept.
 */
#include "app/terminal_options.h"

#include "platform/app_profile.h"
#include "platform/known_folders.h"

#include <string_view>

namespace ostrel {

const TerminalOptionRow kTerminalOptions[kTerminalOptionCount] = {
    {"p", "port", "NAME",
     "Open port NAME at start-up instead of the remembered one (a name from the port list such as COM3 "
     "or ttyUSB0, a device path, or a network port such as rfc2217://HOST:PORT). A port that is not "
     "there opens nothing else."},
    {"", "send", "TEXT",
     "Type TEXT into the command line and press \"Send Cmd\" once the window is up (with --screenshot: "
     "before the picture is taken)."},
    {"", "screenshot", "FILE",
     "Save a picture of the window to FILE (PNG) once it is up, then close the window the ordinary way. "
     "Works on the offscreen platform."},
    {"", "log", "FILE",
     "Append the traffic (each command sent and each line received, with millisecond timestamps) to FILE "
     "from start-up, as File > \"Log traffic to file...\" does."},
};

const char* const kTerminalDescription =
    "Service and configuration window for the Ostrel RFID reader on a serial line.";

namespace {

// Gives null for any name without an optional field, including "port", which Store handles before
// asking here.
std::optional<std::string>* Slot(TerminalOptions& options, std::string_view longName) {
    if (longName == "send") {
        return &options.send;
    }
    if (longName == "log") {
        return &options.log;
    }
    if (longName == "screenshot") {
        return &options.screenshot;
    }
    return nullptr;
}

// A repeated option keeps its last value, since each Store overwrites; a long name outside the
// table stores nothing.
void Store(TerminalOptions& options, std::string_view longName, std::string value) {
    if (longName == "port") {
        options.port = std::move(value);
    } else if (auto* slot = Slot(options, longName)) {
        *slot = std::move(value);
    }
}

// The empty-short-name test keeps a bare "-" from matching a row that has no short form.
const TerminalOptionRow* Find(std::string_view arg) {
    for (const TerminalOptionRow& row : kTerminalOptions) {
        if (arg == std::string("--") + row.longName ||
            (*row.shortName != '\0' && arg == std::string("-") + row.shortName)) {
            return &row;
        }
    }
    return nullptr;
}

} // namespace

TerminalOptions ParseTerminalOptions(const std::vector<std::string>& arguments) {
    TerminalOptions options;
    // Only the first error survives: with "--bogus --send" the message names --bogus, not the
    // missing value.
    auto fail = [&options](std::string text) {
        if (!options.error) {
            options.error = std::move(text);
        }
    };
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& arg = arguments[i];
        if (arg == "-h" || arg == "-?" || arg == "--help" || arg == "/?") {
            options.help = true;
            continue;
        }
        if (arg == "-v" || arg == "--version") {
            options.version = true;
            continue;
        }
        if (const TerminalOptionRow* row = Find(arg)) {
            // Whatever follows is taken as the value, so "--send -v" sends "-v". An empty next
            // argument is not consumed: it is read next as an argument of its own, but its error
            // is dropped because this one came first.
            if (i + 1 >= arguments.size() || arguments[i + 1].empty()) {
                fail("Option " + arg + " needs a value: " + arg + " " + row->valueName + ".");
                continue;
            }
            Store(options, row->longName, arguments[++i]);
            continue;
        }
        // Example: "--log=out.txt" splits at index 5 into "--log" and "out.txt", while "--log=" is
        // an error. Only the long form takes "=", so "-p=COM3" and "--help=x" end as unknown
        // arguments.
        if (const size_t equals = arg.find('='); arg.rfind("--", 0) == 0 && equals != std::string::npos) {
            if (const TerminalOptionRow* row = Find(arg.substr(0, equals))) {
                if (equals + 1 == arg.size()) {
                    fail("Option " + arg.substr(0, equals) + " needs a value: " + arg.substr(0, equals) +
                         " " + row->valueName + ".");
                } else {
                    Store(options, row->longName, arg.substr(equals + 1));
                }
                continue;
            }
        }
        fail("Unknown argument: " + arg);
    }
    return options;
}

std::string TerminalUsage() {
    std::string text = "Usage: ostrel-terminal [options]\n\n";
    text += kTerminalDescription;
    text += "\n\nOptions:\n";
    auto add = [&text](const std::string& names, const std::string& description) {
        text += "  " + names;
        // Names shorter than 22 characters are padded so that descriptions start at column 24;
        // "-p, --port NAME" (15 characters) gets 7 blanks. A longer name puts its description on
        // the next line, indented 24.
        text += names.size() < 22 ? std::string(22 - names.size(), ' ') : "\n" + std::string(24, ' ');
        text += description + "\n";
    };
    for (const TerminalOptionRow& row : kTerminalOptions) {
        // Four blanks stand in for "-p, " so that the long names line up.
        std::string names = *row.shortName != '\0' ? std::string("-") + row.shortName + ", " : "    ";
        add(names + "--" + row.longName + " " + row.valueName, row.description);
    }
    add("-v, --version", "Show the version.");
    add("-h, --help", "Show this help.");
    text += "\nReader settings are kept in \"Ostrel Terminal.ini\" in the folder the program starts in";
    // The extra line appears only when UserSettingsFolder gives a folder.
    if (const auto own = UserSettingsFolder()) {
        text += "\n(in " + *own + " where that folder cannot be written)";
    }
    text += ";\nthe remembered port and its line settings in " + AppProfile::DefaultPath() + ".\n";
    return text;
}

} // namespace ostrel
