// setup, program-tag, calibrate, db: the reader operations from the command line. Each runs the same
// ReaderOperations handler as the window's button, on a panel loaded from the settings file.
#include "base/json_text.h"
#include "base/messages.h"
#include "cli/cli_context.h"
#include "cli/cli_options.h"
#include "cli/failure_report.h"
#include "cli/listing_formats.h"
#include "cli/reader_checks.h"
#include "panel/panel_state.h"
#include "platform/file_io.h"
#include "platform/ticks.h"
#include "reader/calibration.h"
#include "reader/listing_console.h"
#include "reader/reader_operations.h"
#include "reader/tag_data.h"
#include "settings/settings_file.h"

#include <cerrno>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>

namespace ostrel::cli {
namespace {

// db read ends at the latest this long after "SL" went out (ms): a reader that keeps talking (tag
// reads, noise) never lets the quiet time pass, and 3000 records at 9600 baud take about 3 minutes.
constexpr int kDefaultDbTimeoutMs = 300000;
constexpr int kMaxTimeoutMs = 3600000;

// What the reader subcommands were given on the command line.
struct ReaderOptions {
    std::string settingsPath; // empty: "Ostrel Terminal.ini" in the working directory
    bool defaults = false;    // setup: the window's defaults when there is no settings file
    std::string tagData;
    std::string tagType;
    bool blank = false; // program-tag: blank data is meant
    std::string page;
    std::string currentTemperature;
    std::string newTemperature;
    std::string xmlPath;
    std::string csvPath;
    bool json = false;
    int quietMs = 1000;
    int timeoutMs = kDefaultDbTimeoutMs;
};

constexpr const char* kStepLoadSettings = "load settings";

// The panel as the window would show it after start-up. Fails, after saying why on stderr, when the
// settings file exists but cannot be read, is no settings file, or (unless allowMissing) is missing.
Result<PanelState> LoadPanel(const ReaderOptions& options, bool allowMissing) {
    PanelState panel;
    std::string path = options.settingsPath;
    if (path.empty()) {
        std::error_code error;
        path = SettingsFilePath(std::filesystem::current_path(error).string());
    }
    if (const std::string refusal = SettingsFileRefusal(path, allowMissing); !refusal.empty()) {
        std::cerr << "ostrel: " << refusal << std::endl;
        return InStep(Error(0, refusal), kStepLoadSettings, {}, path);
    }
    if (const Status loaded = LoadSettings(panel, path); !loaded) {
        const Error failed =
            InStep(loaded.error(), kStepLoadSettings, "Cannot read the settings file " + path, path);
        std::cerr << Headline(failed) << ": " << failed.text << std::endl;
        return failed;
    }
    return panel;
}

// Shows how an operation ended, as the window would: the success message (when it has one) or the
// failure with its cause, on stderr.
void ShowOutcome(CliContext& ctx, const OperationResult& outcome) {
    if (outcome) {
        if (!outcome->empty()) {
            ctx.host.AfxMessageBox(*outcome);
        }
        return;
    }
    const Error& error = outcome.error();
    if (error.isResult) {
        ctx.host.AfxMessageBox(FailureText(error));
    } else {
        ctx.host.ErrorBox(FailureText(error));
    }
}

// Opens the reader's port and runs one operation on the loaded panel; its outcome is shown on stderr
// and returned (an open that failed was shown by OpenReaderLink).
template <typename Operation>
OperationResult RunOnReader(CliContext& ctx, PanelState& panel, Operation operation) {
    auto opened = OpenReaderLink(ctx);
    if (!opened) {
        return opened.error();
    }
    SerialLink& link = **opened;
    // Every line since the operation's last clear is kept, however long the listing.
    ListingConsole console;
    link.AddSink(console);
    ReaderOperations ops(link, ctx.host, panel, console);
    ops.SetSendCallback([&ctx](const std::string& command) { ctx.traffic.Sent(command); });
    const OperationResult outcome = operation(ops, link, console);
    link.StopReceiveThread();
    link.RemoveSink(console);
    ShowOutcome(ctx, outcome);
    return outcome;
}

int ExitCodeOf(const CliContext& ctx, const OperationResult& outcome) {
    if (outcome) {
        return kExitOk;
    }
    return ctx.usageError ? kExitUsage : kExitFailed;
}

void PrintCalibration(const PanelState& panel, bool json) {
    if (json) {
        std::cout << JsonObject()
                         .Bool("ok", true)
                         .String("page", panel.calibrationPage.text)
                         .String("fine_trim", panel.fineTrim.text)
                         .String("coarse_trim", panel.coarseTrim.text)
                         .Null("error")
                         .Text()
                  << std::endl;
        return;
    }
    std::cout << "calibration page: " << panel.calibrationPage.text << "\n"
              << "fine trim bits: " << panel.fineTrim.text << "\n"
              << "coarse trim bits: " << panel.coarseTrim.text << std::endl;
}

// The --json object of an operation: "ok", what add puts in (the command's own members), and "error"
// (null on success, else the step, the message and the system's reason).
void PrintResult(bool json, const OperationResult& outcome,
                 const std::function<void(JsonObject&)>& add = {}) {
    if (!json) {
        return;
    }
    JsonObject object;
    object.Bool("ok", outcome.ok());
    if (add) {
        add(object);
    }
    if (outcome) {
        object.Null("error");
    } else {
        object.Object("error", ErrorJson(outcome.error()));
    }
    std::cout << object.Text() << std::endl;
}

int RunSetup(CliContext& ctx, const ReaderOptions& options) {
    auto loaded = LoadPanel(options, options.defaults);
    if (!loaded) {
        PrintResult(options.json, loaded.error());
        return kExitFailed;
    }
    PanelState& panel = *loaded;
    // Out-of-range fields are corrected as the window corrects them before setup, each said on stderr.
    for (const std::string& message : CorrectCheckedFields(panel)) {
        ctx.host.AfxMessageBox(message);
    }
    const OperationResult outcome = RunOnReader(
        ctx, panel, [](ReaderOperations& ops, SerialLink&, ListingConsole&) { return ops.SetupReader(); });
    PrintResult(options.json, outcome);
    return ExitCodeOf(ctx, outcome);
}

int RunProgramTag(CliContext& ctx, const ReaderOptions& options, bool dataGiven) {
    auto loaded = LoadPanel(options, true);
    if (!loaded) {
        PrintResult(options.json, loaded.error());
        return kExitFailed;
    }
    PanelState& panel = *loaded;
    if (dataGiven) {
        panel.data.text = options.tagData;
    }
    if (IsBlankTagData(panel.data.text) && !options.blank) {
        std::cerr << "ostrel: no tag data (give DATA or the settings file's data); --blank writes blanks"
                  << std::endl;
        return kExitFailed;
    }
    // The tag holds 16 characters: the rest of a longer settings value is not written, nor reported.
    if (CharacterCount(panel.data.text) > kTagDataBytes) {
        panel.data.text = FirstCharacters(panel.data.text, kTagDataBytes);
        std::cerr << "ostrel: the settings file's data is longer than 16 characters; writing \""
                  << panel.data.text << "\"" << std::endl;
    }
    if (const auto type = TagTypeNamed(options.tagType)) {
        panel.tagType.Select(*type);
    }
    const OperationResult outcome =
        RunOnReader(ctx, panel, [](ReaderOperations& ops, SerialLink&, ListingConsole&) {
            return ops.ProgramDataOnTag();
        });
    PrintResult(options.json, outcome,
                [&panel](JsonObject& object) { object.String("data", panel.data.text); });
    return ExitCodeOf(ctx, outcome);
}

int RunCalibrateRead(CliContext& ctx, bool json) {
    PanelState panel;
    const OperationResult outcome =
        RunOnReader(ctx, panel, [](ReaderOperations& ops, SerialLink&, ListingConsole&) {
            return ops.CheckCalibrationValue();
        });
    if (outcome) {
        PrintCalibration(panel, json);
    } else {
        PrintResult(json, outcome);
    }
    return ExitCodeOf(ctx, outcome);
}

int RunCalibrateCompute(CliContext& ctx, const ReaderOptions& options) {
    PanelState panel;
    panel.calibrationPage.text = options.page;
    // The temperature fields as the window leaves them once they lose the focus.
    panel.currentTemperature.text = NormalisedTemperatureText(options.currentTemperature);
    panel.newTemperature.text = NormalisedTemperatureText(options.newTemperature);
    SerialLink unopened; // nothing is sent: the computation works on the fields alone
    ListingConsole console;
    ReaderOperations ops(unopened, ctx.host, panel, console);
    if (const OperationResult computed = ops.ComputeNewCalibrationValue(); !computed) {
        ShowOutcome(ctx, computed);
        PrintResult(options.json, computed);
        return kExitFailed;
    }
    PrintCalibration(panel, options.json);
    return kExitOk;
}

constexpr const char* kStepDbRead = "db read";

// Writes one rendering of the listing to path ("-": stdout).
Status WriteListing(const std::string& path, const std::string& content) {
    if (path == "-") {
        std::cout << content << std::flush;
        return {};
    }
    if (const Status written = WriteFileAtomic(path, content); !written) {
        Error error = written.error();
        error.text = path + ": " + error.text;
        return InStep(std::move(error), kStepDbRead, kMsgSavingFailed, path);
    }
    return {};
}

// Waits until no line came for quietMs, or the deadline passed (false).
bool WaitForListingEnd(const ListingConsole& console, int quietMs, uint64_t deadline) {
    return console.WaitUntilQuiet(static_cast<uint64_t>(quietMs), deadline) == QuietWait::kQuiet;
}

int RunDbRead(CliContext& ctx, const ReaderOptions& options) {
    PanelState panel;
    const OperationResult outcome = RunOnReader(
        ctx, panel, [&](ReaderOperations& ops, SerialLink& link, ListingConsole& console) -> OperationResult {
            const uint64_t deadline = GetTickCount64() + static_cast<uint64_t>(options.timeoutMs);
            if (OperationResult listed = ops.ReadDatabase(); !listed) {
                return listed;
            }
            const bool ended = WaitForListingEnd(console, options.quietMs, deadline);
            link.StopReceiveThread();
            const std::string listing = console.ReceiveText();
            if (!ended) {
                return InStep(Error(ETIMEDOUT, "the reader was still sending after --timeout " +
                                                   std::to_string(options.timeoutMs) + " ms"),
                              kStepDbRead, "the listing is incomplete and was not saved");
            }
            const bool toStdout = !options.json && options.csvPath != "-";
            if (toStdout) {
                std::cout << ListingWithLf(listing) << std::flush;
            }
            if (const std::string cut = ListingCutReason(listing); !cut.empty()) {
                return InStep(Error(0, cut), kStepDbRead,
                              "the listing cannot be kept whole; nothing was saved");
            }
            if (options.json) {
                if (Status written = WriteListing("-", ListingJson(listing)); !written) {
                    return written.error();
                }
            }
            if (!options.csvPath.empty()) {
                if (Status written = WriteListing(options.csvPath, ListingCsv(listing)); !written) {
                    return written.error();
                }
            }
            if (!options.xmlPath.empty()) {
                ctx.host.SetFileAnswer(options.xmlPath);
                return ops.SaveDatabase();
            }
            return std::string();
        });
    // On success the listing itself is the --json output; a failure prints its error object instead.
    if (!outcome) {
        PrintResult(options.json, outcome);
    }
    return ExitCodeOf(ctx, outcome);
}

int RunDbDelete(CliContext& ctx, bool json) {
    PanelState panel;
    const OperationResult outcome = RunOnReader(
        ctx, panel, [](ReaderOperations& ops, SerialLink&, ListingConsole&) { return ops.DeleteDatabase(); });
    PrintResult(json, outcome);
    return ExitCodeOf(ctx, outcome);
}

CLI::Option* AddSettingsOption(CLI::App* command, ReaderOptions& options) {
    return command
        ->add_option("--settings", options.settingsPath,
                     "Settings file to load (default: \"Ostrel Terminal.ini\" in the working\n"
                     "directory); a file without a [settings] section is refused")
        ->check(CLI::ExistingFile);
}

void AddJsonFlag(CLI::App* command, ReaderOptions& options, const char* what) {
    command->add_flag("--json", options.json, what);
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
    setup->add_flag("--defaults", options.defaults,
                    "Without a settings file, send the window's defaults (else refused)");
    AddJsonFlag(setup, options, "Print {\"ok\":true|false} on stdout at the end");
    setup->callback([&ctx] { ctx.exitCode = RunSetup(ctx, options); });

    auto* program =
        app.add_subcommand("program-tag", "Write 16 characters of data and their CRC block onto the\n"
                                          "transponder at the reader (EM 4305, EM 4115, HITAG S)");
    program->footer("The reader's transponder types are given back afterwards. Exit 0 exactly when the\n"
                    "\"successfully programmed\" message is shown. Blank data is refused unless --blank.");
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
    program->add_flag("--blank", options.blank,
                      "Write blank data when DATA and the settings file's data are empty");
    AddSettingsOption(program, options);
    AddJsonFlag(program, options, "Print {\"ok\":..,\"data\":\"the 16 characters written\"} on stdout");
    program->callback(
        [&ctx, dataOption] { ctx.exitCode = RunProgramTag(ctx, options, dataOption->count() > 0); });

    auto* calibrate = app.add_subcommand("calibrate", "The trim of the reader's temperature measurement");
    calibrate->require_subcommand(1);
    auto* calRead = calibrate->add_subcommand(
        "read", "Read the calibration page (RD 4) and print it with its fine and coarse trim bits");
    AddJsonFlag(calRead, options, "Print {\"page\":..,\"fine_trim\":..,\"coarse_trim\":..} instead");
    calRead->callback([&ctx] { ctx.exitCode = RunCalibrateRead(ctx, options.json); });
    auto* calCompute = calibrate->add_subcommand(
        "compute", "Compute the corrected calibration page from a page and two temperatures,\n"
                   "without a reader; nothing is written to the reader");
    calCompute->footer("The fine trim moves by 8.93 steps per degree between the two temperatures;\n"
                       "the coarse trim stays. A temperature is a decimal number, with a point or a comma.");
    calCompute->add_option("--page", options.page, "The calibration page: 8 characters, the last three hex")
        ->required();
    calCompute
        ->add_option("--current", options.currentTemperature, "The temperature the reader measures (38.2)")
        ->required()
        ->check(TemperatureValidator("--current"));
    calCompute->add_option("--new", options.newTemperature, "The true temperature (38.0)")
        ->required()
        ->check(TemperatureValidator("--new"));
    AddJsonFlag(calCompute, options, "Print {\"page\":..,\"fine_trim\":..,\"coarse_trim\":..} instead");
    calCompute->callback([&ctx] { ctx.exitCode = RunCalibrateCompute(ctx, options); });

    auto* db = app.add_subcommand("db", "The transponder database kept inside the reader");
    db->require_subcommand(1);
    auto* dbRead = db->add_subcommand(
        "read", "List the reader's database (SL) once no line came for --quiet-ms, one record\n"
                "per line with LF line ends; --xml, --csv and --json save or print it as well");
    dbRead->footer("Columns: Index, UID, Data, Temperature, Date, Time. Exit 1 when the listing did not end\n"
                   "by --timeout, could not be kept whole (more than 3000 records, a cut line or field),\n"
                   "or a file could not be written; nothing is saved then.");
    dbRead->add_option("--xml", options.xmlPath, "XML Spreadsheet 2003 file to write (replaced if it exists)")
        ->check(NonEmpty("--xml"));
    dbRead
        ->add_option("--csv", options.csvPath,
                     "CSV file to write (\"-\": stdout instead of the listing): a header and six\n"
                     "columns, LF line ends, RFC 4180 quoting")
        ->check(NonEmpty("--csv"));
    AddJsonFlag(dbRead, options,
                "Print {\"records\":[{\"index\",\"uid\",\"data\",\"temperature\",\"date\",\"time\"}],\n"
                "\"count\":N} on stdout instead of the listing");
    dbRead
        ->add_option("--quiet-ms", options.quietMs, "The listing has ended after this many ms without a line")
        ->check(NumberIn("--quiet-ms", 1, 600000))
        ->capture_default_str();
    dbRead
        ->add_option("--timeout", options.timeoutMs,
                     "Give up (exit 1) this many ms after SL went out, however the reader talks")
        ->check(NumberIn("--timeout", 1, kMaxTimeoutMs))
        ->capture_default_str();
    dbRead->callback([&ctx] { ctx.exitCode = RunDbRead(ctx, options); });
    auto* dbDelete = db->add_subcommand("delete", "Clear the reader's database (DL)");
    AddJsonFlag(dbDelete, options, "Print {\"ok\":true|false} on stdout at the end");
    dbDelete->callback([&ctx] { ctx.exitCode = RunDbDelete(ctx, options.json); });
}

} // namespace ostrel::cli
