// setup, program-tag, calibrate, db: the reader operations from the command line. Each runs the same
// ReaderOperations handler as the window's button, on a panel loaded from the settings file.
#include "base/json_text.h"
#include "base/messages.h"
#include "base/wire_text.h"
#include "cli/cli_context.h"
#include "cli/cli_options.h"
#include "cli/failure_report.h"
#include "cli/interrupt_watch.h"
#include "cli/listing_formats.h"
#include "cli/listing_output.h"
#include "cli/output_lines.h"
#include "cli/reader_checks.h"
#include "cli/reader_outcome.h"
#include "cli/settings_panel.h"
#include "cli/standard_streams.h"
#include "panel/panel_state.h"
#include "platform/file_io.h"
#include "platform/ini_file.h"
#include "platform/ticks.h"
#include "reader/calibration.h"
#include "reader/database_export.h"
#include "reader/listing_console.h"
#include "reader/reader_operations.h"
#include "reader/reply_forms.h"
#include "reader/setup_steps.h"
#include "reader/tag_data.h"
#include "settings/settings_file.h"

#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>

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

// What a reader operation is told besides the reader: the stop request of a signal or Ctrl-C, for the
// waits of its own (a listing's quiet time).
struct ReaderRun {
    ReaderOperations& ops;
    SerialLink& link;
    ListingConsole& console;
    std::stop_token stop;
};

// True for the failure of an operation stopped by a request to end the program.
bool Stopped(const OperationResult& outcome) {
    return !outcome && outcome.error().code == ECANCELED;
}

// Opens the reader's port and runs one operation on the loaded panel; its outcome is shown on stderr
// and returned (an open that failed was shown by OpenReaderLink). SIGTERM, SIGHUP and Ctrl-C stop the
// operation before its next command (a tag programming still gives the reader its types back) and
// the wait it is in; the reader's state after a stop is said by leftState with the command that
// repeats the run.
template <typename Operation>
ReaderEnd RunOnReader(CliContext& ctx, PanelState& panel, const std::string& leftState, Operation operation) {
    std::stop_source stopSource;
    // Caught from before the port is opened: nothing is sent after a request.
    const InterruptWatch interrupts([&stopSource] { stopSource.request_stop(); });
    auto opened = OpenReaderLink(ctx);
    if (!opened) {
        return {opened.error(), {}};
    }
    SerialLink& link = **opened;
    // Every line since the operation's last clear is kept, however long the listing.
    ListingConsole console;
    link.AddSink(console);
    ReaderOperations ops(link, ctx.host, panel, console,
                         ctx.replyWaitMs > 0 ? ReplyWaits::AllOf(ctx.replyWaitMs) : ReplyWaits{});
    ops.SetSendCallback([&ctx](const std::string& command) { ctx.traffic.Sent(command); });
    ops.SetStopRequest([&interrupts] { return interrupts.Interrupted(); });
    ReaderRun run{ops, link, console, stopSource.get_token()};
    const OperationResult outcome = operation(run);
    link.StopReceiveThread();
    link.RemoveSink(console);
    ShowOutcome(ctx, outcome);
    ReaderEnd end{outcome, {}};
    if (Stopped(outcome)) {
        end.recovery = RepeatCommand(ctx, link.PortName());
        ErrLine(leftState + " To finish, run: " + end.recovery + PipedInputNote(end.recovery));
    }
    return end;
}

// The calibration members of the --json object, null when the page is not known.
void AddCalibration(JsonObject& object, const PanelState& panel, bool known) {
    const auto value = [known](const std::string& text) {
        return known ? std::optional<std::string>(text) : std::nullopt;
    };
    object.StringOrNull("page", value(panel.calibrationPage.text))
        .StringOrNull("fine_trim", value(panel.fineTrim.text))
        .StringOrNull("coarse_trim", value(panel.coarseTrim.text));
}

void PrintCalibration(CliContext& ctx, const PanelState& panel, bool json, const ReaderEnd& end) {
    if (json) {
        PrintResult(ctx, true, end,
                    [&panel, &end](JsonObject& object) { AddCalibration(object, panel, end.outcome.ok()); });
        return;
    }
    if (!end.outcome) {
        return;
    }
    OutLine("calibration page: " + panel.calibrationPage.text + "\nfine trim bits: " + panel.fineTrim.text +
            "\ncoarse trim bits: " + panel.coarseTrim.text);
}

// Text the reader's command language cannot carry, or a value of the wrong form: refused as a usage
// error before the port is opened.
int RefuseWireText(CliContext& ctx, bool json, const Error& error,
                   const std::function<void(JsonObject&)>& add = {}) {
    ctx.usageError = true;
    ShowOutcome(ctx, error);
    PrintResult(ctx, json, {error, {}}, add);
    return kExitUsage;
}

// What a stop leaves behind, said before the command that finishes the job.
constexpr const char* kSetupLeft =
    "The reader has taken the setup commands before that one; VSAVE was not sent, so they are not saved.";
constexpr const char* kProgramTagLeft =
    "The reader has its transponder types back; the tag may hold part of the data.";
constexpr const char* kUnchangedLeft = "The reader runs its application; nothing was changed on it.";
constexpr const char* kListingLeft =
    "The reader runs its application and may still be sending its listing; nothing was saved.";

int RunSetup(CliContext& ctx, const ReaderOptions& options) {
    auto loaded = LoadPanel(options.settingsPath, options.defaults);
    if (!loaded) {
        PrintResult(ctx, options.json, {loaded.error(), {}});
        return kExitFailed;
    }
    PanelState& panel = *loaded;
    // Out-of-range fields are corrected as the window corrects them before setup, each said on stderr.
    for (const std::string& message : CorrectCheckedFields(panel)) {
        ctx.host.AfxMessageBox(message);
    }
    if (Status wire = CheckSetupValues(panel); !wire) {
        return RefuseWireText(ctx, options.json, InStep(wire.error(), kStepSetup));
    }
    const ReaderEnd end =
        RunOnReader(ctx, panel, kSetupLeft, [](ReaderRun& run) { return run.ops.SetupReader(); });
    PrintResult(ctx, options.json, end);
    return ExitCodeOf(ctx, end.outcome);
}

int RunProgramTag(CliContext& ctx, const ReaderOptions& options, bool dataGiven) {
    auto loaded = LoadPanel(options.settingsPath, true);
    if (!loaded) {
        PrintResult(ctx, options.json, {loaded.error(), {}}, [](JsonObject& object) { object.Null("data"); });
        return kExitFailed;
    }
    PanelState& panel = *loaded;
    if (dataGiven) {
        panel.data.text = options.tagData;
    }
    if (IsBlankTagData(panel.data.text) && !options.blank) {
        const std::string refusal =
            "no tag data (give DATA or the settings file's data); --blank writes blanks";
        ErrLine("ostrel: " + refusal);
        PrintResult(ctx, options.json, {InStep(Error(0, refusal), kStepProgramTag), {}},
                    [](JsonObject& object) { object.Null("data"); });
        return kExitFailed;
    }
    // The tag holds 16 characters: the rest of a longer settings value is not written, nor reported.
    if (CharacterCount(panel.data.text) > kTagDataBytes) {
        panel.data.text = FirstCharacters(panel.data.text, kTagDataBytes);
        ErrLine("ostrel: the settings file's data is longer than 16 characters; writing \"" +
                panel.data.text + "\"");
    }
    if (Status wire = CheckWireText(dataGiven ? "DATA" : "data", panel.data.text); !wire) {
        return RefuseWireText(ctx, options.json, InStep(wire.error(), kStepProgramTag),
                              [](JsonObject& object) { object.Null("data"); });
    }
    if (const auto type = TagTypeNamed(options.tagType)) {
        panel.tagType.Select(*type);
    }
    const ReaderEnd end =
        RunOnReader(ctx, panel, kProgramTagLeft, [](ReaderRun& run) { return run.ops.ProgramDataOnTag(); });
    PrintResult(ctx, options.json, end,
                [&panel](JsonObject& object) { object.String("data", panel.data.text); });
    return ExitCodeOf(ctx, end.outcome);
}

int RunCalibrateRead(CliContext& ctx, bool json) {
    PanelState panel;
    const ReaderEnd end = RunOnReader(ctx, panel, kUnchangedLeft,
                                      [](ReaderRun& run) { return run.ops.CheckCalibrationValue(); });
    PrintCalibration(ctx, panel, json, end);
    return ExitCodeOf(ctx, end.outcome);
}

int RunCalibrateCompute(CliContext& ctx, const ReaderOptions& options) {
    // A page is what "RD 4" answers: eight hex digits. Anything else would be computed into a page the
    // reader never had.
    if (!IsWordValue(options.page)) {
        const std::string why = "--page \"" + options.page + "\": a calibration page is eight hex digits";
        return RefuseWireText(ctx, options.json,
                              InStep(Error(EINVAL, why), kStepCalibrate, why, options.page),
                              [](JsonObject& object) { AddCalibration(object, PanelState{}, false); });
    }
    PanelState panel;
    panel.calibrationPage.text = options.page;
    // The temperature fields as the window leaves them once they lose the focus.
    panel.currentTemperature.text = NormalisedTemperatureText(options.currentTemperature);
    panel.newTemperature.text = NormalisedTemperatureText(options.newTemperature);
    SerialLink unopened; // nothing is sent: the computation works on the fields alone
    ListingConsole console;
    ReaderOperations ops(unopened, ctx.host, panel, console);
    const OperationResult computed = ops.ComputeNewCalibrationValue();
    if (!computed) {
        ShowOutcome(ctx, computed);
    }
    PrintCalibration(ctx, panel, options.json, {computed, {}});
    return computed ? kExitOk : kExitFailed;
}

constexpr const char* kStepDbRead = "db read";

// The --json object of db read: the listing's records and count (null when no listing was collected)
// with the members every reader command's object has.
void PrintListingResult(CliContext& ctx, bool json, const ReaderEnd& end,
                        const std::optional<std::string>& listing) {
    PrintResult(ctx, json, end, [&listing](JsonObject& object) {
        if (!listing) {
            object.Null("records").Null("count");
            return;
        }
        // ListingJson gives {"records":[...],"count":N}: its members go into this object.
        std::string records = ListingJson(*listing);
        while (!records.empty() && records.back() != '}') {
            records.pop_back(); // its line end
        }
        const size_t count = records.rfind(",\"count\":");
        const size_t recordsStart = records.find('[');
        object.Raw("records", records.substr(recordsStart, count - recordsStart));
        object.Raw("count", records.substr(count + 9, records.size() - count - 10));
    });
}

int RunDbRead(CliContext& ctx, const ReaderOptions& options) {
    if (options.json && IsStandardStream(options.csvPath)) {
        ErrLine("ostrel: --json and --csv - both print on stdout: give --csv a file");
        return kExitUsage;
    }
    if (options.json && IsStandardStream(options.xmlPath)) {
        ErrLine("ostrel: --json and --xml - both print on stdout: give --xml a file");
        return kExitUsage;
    }
    if (IsStandardStream(options.csvPath) && IsStandardStream(options.xmlPath)) {
        ErrLine("ostrel: --csv - and --xml - both print on stdout: give one of them a file");
        return kExitUsage;
    }
    PanelState panel;
    std::optional<std::string> collected;
    const ReaderEnd end = RunOnReader(ctx, panel, kListingLeft, [&](ReaderRun& run) -> OperationResult {
        const uint64_t deadline = GetTickCount64() + static_cast<uint64_t>(options.timeoutMs);
        // The listing has ended once no line of its form came for the quiet time, tag reads or not.
        run.console.SetQuietForm(IsListingReply);
        if (OperationResult listed = run.ops.ReadDatabase(); !listed) {
            return listed;
        }
        const QuietWait ended =
            run.console.WaitUntilQuiet(static_cast<uint64_t>(options.quietMs), deadline, run.stop);
        run.link.StopReceiveThread();
        // An empty database's "DB EMPTY" is no record: every rendering below gets zero records.
        const std::string listing = ListingRecords(run.console.ReceiveText());
        // A listing cut short by a lost port is no listing: nothing of it is saved or printed.
        if (ended == QuietWait::kLost) {
            return InStep(run.link.LastLoss(), kStepDbRead);
        }
        if (ended == QuietWait::kStopped) {
            return InStep(Error(ECANCELED, "the program was asked to end while the listing came"),
                          kStepDbRead, "Stopped while the listing came; nothing was saved");
        }
        if (ended == QuietWait::kDeadline) {
            return InStep(Error(ETIMEDOUT, "the reader was still sending after --timeout " +
                                               std::to_string(options.timeoutMs) + " ms"),
                          kStepDbRead, "the listing is incomplete and was not saved");
        }
        collected = listing;
        if (SplitRecordLines(listing).empty()) {
            ErrLine("the reader's database is empty: 0 records");
        }
        const bool toStdout =
            !options.json && !IsStandardStream(options.csvPath) && !IsStandardStream(options.xmlPath);
        if (toStdout) {
            Output().Out(ListingWithLf(listing));
        }
        if (const std::string cut = ListingCutReason(listing); !cut.empty()) {
            return InStep(Error(0, cut), kStepDbRead, "the listing cannot be kept whole; nothing was saved");
        }
        if (!options.csvPath.empty()) {
            if (Status written = WriteListing(options.csvPath, ListingCsv(listing), kStepDbRead); !written) {
                return written.error();
            }
        }
        if (IsStandardStream(options.xmlPath)) {
            Output().Out(BuildDatabaseSpreadsheet(listing));
            return std::string();
        }
        if (!options.xmlPath.empty()) {
            KeepOnlyRecords(run.console, listing);
            ctx.host.SetFileAnswer(options.xmlPath);
            return run.ops.SaveDatabase();
        }
        return std::string();
    });
    // One object on success and on failure: the listing as far as it was collected, and the error.
    PrintListingResult(ctx, options.json, end, collected);
    return ExitCodeOf(ctx, end.outcome);
}

int RunDbDelete(CliContext& ctx, bool json) {
    PanelState panel;
    const ReaderEnd end =
        RunOnReader(ctx, panel, kUnchangedLeft, [](ReaderRun& run) { return run.ops.DeleteDatabase(); });
    PrintResult(ctx, json, end);
    return ExitCodeOf(ctx, end.outcome);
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
    AddSettingsOption(setup, options.settingsPath);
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
    AddSettingsOption(program, options.settingsPath);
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
    calCompute
        ->add_option("--page", options.page,
                     "The calibration page as \"calibrate read\" prints it: 8 hex digits")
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
    dbRead
        ->add_option("--xml", options.xmlPath,
                     "XML Spreadsheet 2003 file to write (replaced if it exists; \"-\": stdout\n"
                     "instead of the listing)")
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
        ->add_option("--quiet-ms", options.quietMs,
                     "The listing has ended after this many ms without a record line")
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
