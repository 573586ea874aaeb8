// setup, program-tag, calibrate, db: the reader operations from the command line. Each runs the same
// ReaderOperations handler as the window's button, on a panel loaded from the settings file.
#include "app/console_log.h"
#include "cli/cli_context.h"
#include "panel/panel_state.h"
#include "platform/ticks.h"
#include "reader/reader_operations.h"
#include "reader/tag_data.h"
#include "settings/settings_file.h"

#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <string_view>

namespace ostrel::cli {
namespace {

// What the reader subcommands were given on the command line.
struct ReaderOptions {
    std::string settingsPath; // empty: "Ostrel Terminal.ini" in the working directory
    std::string tagData;
    std::string tagType;
    std::string page;
    std::string currentTemperature;
    std::string newTemperature;
    std::string xmlPath;
    int quietMs = 1000;
};

// The panel as the window would show it after start-up; nothing (with the reason on stderr) when the
// settings file exists but cannot be read, since the reader would otherwise get the defaults.
std::optional<PanelState> LoadPanel(const ReaderOptions& options) {
    PanelState panel;
    std::string path = options.settingsPath;
    if (path.empty()) {
        std::error_code error;
        path = SettingsFilePath(std::filesystem::current_path(error).string());
    }
    if (const Status loaded = LoadSettings(panel, path); !loaded) {
        std::cerr << "Cannot read the settings file " << path << ": " << loaded.error().text << std::endl;
        return std::nullopt;
    }
    return panel;
}

// One traffic line on stderr for -v. Sends come from the operation's thread, received lines from the
// receive thread: each line goes out whole, never interleaved with the other.
void Trace(const char* prefix, std::string_view text) {
    static std::mutex mutex;
    const std::string line = prefix + std::string(text) + "\n";
    std::lock_guard lock(mutex);
    std::cerr << line << std::flush;
}

// With -v: ">> " + each command line sent, "<< " + each line received.
void TraceTraffic(CliContext& ctx, ReaderOperations& ops, SerialLink& link) {
    if (!ctx.verbose) {
        return;
    }
    ops.SetSendCallback(
        [](const std::string& command) { Trace(">> ", command.substr(0, command.find('\r'))); });
    link.SetLineCallback([](const std::string& line) { Trace("<< ", line); });
}

// Opens the reader's port and runs one operation on the loaded panel.
template <typename Operation> int RunOnReader(CliContext& ctx, PanelState& panel, Operation operation) {
    auto link = OpenReaderLink(ctx);
    if (!link) {
        return kExitFailed;
    }
    // The operations keep the console's texts as the window does (the listing is read from it).
    ConsoleLog console;
    link->AddSink(console);
    ReaderOperations ops(*link, ctx.host, panel, console);
    TraceTraffic(ctx, ops, *link);
    const bool ok = operation(ops, *link, console);
    link->StopReceiveThread();
    link->RemoveSink(console);
    return ok ? kExitOk : kExitFailed;
}

void PrintCalibration(const PanelState& panel) {
    std::cout << "calibration page: " << panel.calibrationPage.text << "\n"
              << "fine trim bits: " << panel.fineTrim.text << "\n"
              << "coarse trim bits: " << panel.coarseTrim.text << std::endl;
}

int RunSetup(CliContext& ctx, const ReaderOptions& options) {
    auto loaded = LoadPanel(options);
    if (!loaded) {
        return kExitFailed;
    }
    PanelState& panel = *loaded;
    return RunOnReader(ctx, panel, [](ReaderOperations& ops, SerialLink&, ConsoleLog&) { return ops.SetupReader(); });
}

int RunProgramTag(CliContext& ctx, const ReaderOptions& options, bool dataGiven) {
    auto loaded = LoadPanel(options);
    if (!loaded) {
        return kExitFailed;
    }
    PanelState& panel = *loaded;
    if (dataGiven) {
        panel.data.text = options.tagData;
    }
    if (!options.tagType.empty()) {
        panel.type4305.checked = options.tagType == "4305";
        panel.type4115.checked = options.tagType == "4115";
        panel.typeHitagS.checked = options.tagType == "hitag-s";
    }
    return RunOnReader(ctx, panel, [](ReaderOperations& ops, SerialLink&, ConsoleLog&) { return ops.ProgramDataOnTag(); });
}

int RunCalibrateRead(CliContext& ctx) {
    PanelState panel;
    const int result = RunOnReader(
        ctx, panel, [](ReaderOperations& ops, SerialLink&, ConsoleLog&) { return ops.CheckCalibrationValue(); });
    if (result == kExitOk) {
        PrintCalibration(panel);
    }
    return result;
}

int RunCalibrateCompute(CliContext& ctx, const ReaderOptions& options) {
    PanelState panel;
    panel.calibrationPage.text = options.page;
    panel.currentTemperature.text = options.currentTemperature;
    panel.newTemperature.text = options.newTemperature;
    SerialLink unopened; // nothing is sent: the computation works on the fields alone
    ConsoleLog console;
    ReaderOperations ops(unopened, ctx.host, panel, console);
    if (!ops.ComputeNewCalibrationValue()) {
        return kExitFailed;
    }
    PrintCalibration(panel);
    return kExitOk;
}

int RunDbRead(CliContext& ctx, const ReaderOptions& options) {
    PanelState panel;
    return RunOnReader(ctx, panel, [&](ReaderOperations& ops, SerialLink& link, ConsoleLog& console) {
        // The listing keeps arriving after the first line; it has ended once the line is quiet.
        std::mutex mutex;
        uint64_t lastLine = GetTickCount64();
        size_t received = 0;
        link.SetLineCallback([&](const std::string& line) {
            std::lock_guard lock(mutex);
            if (ctx.verbose) {
                Trace("<< ", line);
            }
            lastLine = GetTickCount64();
            received += line.size() + 2;
        });
        if (!ops.ReadDatabase()) {
            return false;
        }
        for (;;) {
            Sleep(5);
            std::lock_guard lock(mutex);
            if (GetTickCount64() - lastLine >= static_cast<uint64_t>(options.quietMs)) {
                break;
            }
        }
        link.StopReceiveThread();
        link.SetLineCallback({});
        const std::string listing = console.ReceiveText();
        std::cout << listing << std::flush;
        if (received > kReceiveTextLimit) {
            std::cerr << "Warning: the listing was longer than the receive text holds (" << kReceiveTextLimit
                      << " characters); its oldest lines are not shown"
                      << (options.xmlPath.empty() ? "" : " or saved") << "." << std::endl;
        }
        if (options.xmlPath.empty()) {
            return true;
        }
        ctx.host.SetFileAnswer(options.xmlPath);
        return ops.SaveDatabase();
    });
}

int RunDbDelete(CliContext& ctx) {
    PanelState panel;
    return RunOnReader(ctx, panel, [](ReaderOperations& ops, SerialLink&, ConsoleLog&) { return ops.DeleteDatabase(); });
}

CLI::Option* AddSettingsOption(CLI::App* command, ReaderOptions& options) {
    return command
        ->add_option("--settings", options.settingsPath,
                     "Settings file to load (default: \"Ostrel Terminal.ini\" in the working\n"
                     "directory; without it the window's defaults apply)")
        ->check(CLI::ExistingFile);
}

} // namespace

void AddReaderCommands(CLI::App& app, CliContext& ctx) {
    static ReaderOptions options;

    auto* setup =
        app.add_subcommand("setup", "Write the settings file's reader configuration to the reader\n"
                                    "(\"setup Ostrel\"): range checks, then up to 32 commands, each\n"
                                    "confirmed by the reader's echo, ending with VSAVE");
    setup->footer("Range corrections are reported on stderr and setup goes on with the corrected values.\n"
                  "Exit 0 exactly when \"Setup completed successfully\" is shown.");
    AddSettingsOption(setup, options);
    setup->callback([&ctx] { ctx.exitCode = RunSetup(ctx, options); });

    auto* program =
        app.add_subcommand("program-tag", "Write 16 characters of data and their CRC block onto the\n"
                                          "transponder at the reader (EM 4305, EM 4115, HITAG S)");
    program->footer("The reader's transponder types are given back afterwards. Exit 0 exactly when the\n"
                    "\"successfully programmed\" message is shown.");
    auto* dataOption =
        program
            ->add_option("DATA", options.tagData,
                         "Up to 16 characters, padded with blanks (default: the settings file's data)")
            ->check([](const std::string& data) {
                return CharacterCount(data) > kTagDataBytes ? std::string("DATA holds at most 16 characters")
                                                            : std::string();
            });
    program
        ->add_option("--type", options.tagType,
                     "Transponder kind (default: the settings file's data_transponder_type)")
        ->check(CLI::IsMember({"4305", "4115", "hitag-s"}));
    AddSettingsOption(program, options);
    program->callback(
        [&ctx, dataOption] { ctx.exitCode = RunProgramTag(ctx, options, dataOption->count() > 0); });

    auto* calibrate = app.add_subcommand("calibrate", "The trim of the reader's temperature measurement");
    calibrate->require_subcommand(1);
    auto* calRead = calibrate->add_subcommand(
        "read", "Read the calibration page (RD 4) and print it with its fine and coarse trim bits");
    calRead->callback([&ctx] { ctx.exitCode = RunCalibrateRead(ctx); });
    auto* calCompute = calibrate->add_subcommand(
        "compute", "Compute the corrected calibration page from a page and two temperatures,\n"
                   "without a reader; nothing is written to the reader");
    calCompute->footer("The fine trim moves by 8.93 steps per degree between the two temperatures;\n"
                       "the coarse trim stays.");
    calCompute->add_option("--page", options.page, "The calibration page: 8 characters, the last three hex")
        ->required();
    calCompute
        ->add_option("--current", options.currentTemperature, "The temperature the reader measures (38.2)")
        ->required();
    calCompute->add_option("--new", options.newTemperature, "The true temperature (38.0)")->required();
    calCompute->callback([&ctx] { ctx.exitCode = RunCalibrateCompute(ctx, options); });

    auto* db = app.add_subcommand("db", "The transponder database kept inside the reader");
    db->require_subcommand(1);
    auto* dbRead =
        db->add_subcommand("read", "List the reader's database (SL) once no line came for --quiet-ms;\n"
                                   "with --xml also save it as an XML Spreadsheet 2003 file");
    dbRead->footer("Columns: Index, UID, Data, Temperature, Date, Time. With --xml, exit 0 exactly when\n"
                   "\"Database successfully saved!\" is shown.");
    dbRead->add_option("--xml", options.xmlPath, "Spreadsheet file to write (replaced if it exists)");
    dbRead
        ->add_option("--quiet-ms", options.quietMs, "The listing has ended after this many ms without a line")
        ->check(CLI::Range(1, 600000))
        ->capture_default_str();
    dbRead->callback([&ctx] { ctx.exitCode = RunDbRead(ctx, options); });
    auto* dbDelete = db->add_subcommand("delete", "Clear the reader's database (DL)");
    dbDelete->callback([&ctx] { ctx.exitCode = RunDbDelete(ctx); });
}

} // namespace ostrel::cli
