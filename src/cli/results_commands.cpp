// report and results: what a line's store holds, read back as yields, failure reasons and one reader's
// history; the chain checked; the spool pushed; old results files loaded into a store.
#include "base/shown_text.h"
#include "cli/cli_context.h"
#include "cli/cli_options.h"
#include "cli/output_lines.h"
#include "platform/file_io.h"
#include "station/record_sink.h"
#include "station/results_report.h"
#include "station/results_store.h"
#include "station/store_identity.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <memory>
#include <sstream>

namespace ostrel::cli {
namespace {

// The report options as CLI11 fills them. filter goes unchanged to the store's Read and Summarise,
// except that a non-empty portSerial replaces filter.serial in RunReport.
struct ReportOptions {
    std::string store;
    std::vector<std::string> by;
    RecordFilter filter;
    std::string portSerial;
    bool verify = false;
    bool json = false;
    bool csv = false;
    std::string html;
};

// Shared by push (store, spool) and import (file as the source, store as --into); each command
// reads only its own members.
struct ResultsOptions {
    std::string store;
    std::string spool;
    std::string file;
};

// A store as a command opens it: the address parsed (a bad one is the user's usage error), then opened
// in mode (a store that cannot be reached or is not there fails the command, exit 1).
struct Opened {
    std::unique_ptr<ResultsStore> store;
    // Meaningful only when store is null: kExitUsage when the address does not parse or MakeStore
    // refuses it, kExitFailed when Open fails.
    int exit = kExitOk;
};

Opened OpenStore(const std::string& what, const std::string& text, StoreMode mode) {
    auto address = ParseStoreAddress(text);
    if (!address) {
        ErrLine("ostrel: " + what + ": " + EscapeControls(address.error().text));
        return {nullptr, kExitUsage};
    }
    // A store that MakeStore cannot build for a parsed address is also reported with exit 2, like
    // an address that does not parse.
    auto store = MakeStore(*address);
    if (!store) {
        ErrLine("ostrel: " + what + ": " + EscapeControls(store.error().text));
        return {nullptr, kExitUsage};
    }
    if (Status opened = (*store)->Open(mode); !opened) {
        ErrLine("ostrel: " + what + ": " + EscapeControls(opened.error().text));
        return {nullptr, kExitFailed};
    }
    // The opened store's ownership passes to the caller through Opened.
    return {std::move(*store), kExitOk};
}

// Whether the file named for one role of a command is the store of another: refused (exit 2) before
// anything is opened, so that nothing is read from what is being overwritten.
bool RefusedAsSameStore(const std::string& what, const std::string& file, const char* fileRole,
                        const std::string& store) {
    // An address that does not parse is not refused here; OpenStore reports it afterwards as the
    // usage error.
    const auto address = ParseStoreAddress(store);
    if (!address || !IsFileOfStore(file, *address)) {
        return false;
    }
    ErrLine("ostrel: " + what + ": " + EscapeControls(file) + " is the store " +
            EscapeControls(address->shown) + " itself; the " + fileRole + " must be another file");
    return true;
}

// The check of the hash chain (--verify) or one reader's history: both read the records themselves.
int ReportRecords(ResultsStore& store, const ReportOptions& options) {
    // The same filter serves both uses; for a history its serial picks the one reader.
    auto rows = store.Read(options.filter);
    if (!rows) {
        ErrLine("ostrel: report: " + EscapeControls(rows.error().text));
        return kExitFailed;
    }
    // Without --verify this is reached only because a serial was given, so the rows are that
    // reader's history.
    if (!options.verify) {
        Output().Out(EscapeControls(HistoryTable(*rows)));
        return kExitOk;
    }
    // The kind of store is checked only after Read, so --verify on a results file first reads its
    // records, then ends with exit 2.
    if (!store.Chained()) {
        ErrLine("ostrel: report --verify: " + EscapeControls(store.Shown()) +
                " is a results file, which carries no hash chain (SQLite and PostgreSQL stores do)");
        return kExitUsage;
    }
    // An empty text from FirstBrokenLink means every link among the rows read holds.
    const std::string broken = FirstBrokenLink(*rows);
    if (!broken.empty()) {
        OutLine(EscapeControls("Chain broken at " + broken));
        return kExitFailed;
    }
    // A tail cut off leaves every link before it intact: the heads the store moved with each record
    // say how far each chain went. Only a check of whole chains can tell (a lot or a time range selects
    // records from their middle).
    const RecordFilter& f = options.filter;
    if (f.lot.empty() && f.serial.empty() && f.since.empty() && f.until.empty()) {
        auto heads = store.ChainHeads();
        if (!heads) {
            ErrLine("ostrel: report --verify: " + EscapeControls(heads.error().text));
            return kExitFailed;
        }
        // A station still selects whole chains, so the tail check runs; only that station's heads
        // are compared, since other stations' heads would have no matching rows and look like cut
        // tails.
        if (!f.station.empty()) {
            std::erase_if(*heads, [&](const ChainHead& head) { return head.station != f.station; });
        }
        // Every missing tail is printed before the command fails, not just the first.
        const auto missing = MissingTails(*rows, *heads);
        for (const auto& line : missing) {
            OutLine(EscapeControls("Chain broken: " + line));
        }
        if (!missing.empty()) {
            return kExitFailed;
        }
    }
    // Also reached with a lot, serial or time filter, where only the links among the selected rows
    // were checked.
    OutLine("Chain intact: " + std::to_string(rows->size()) + " records");
    return kExitOk;
}

int RunReport(ReportOptions& options) {
    // With "-" the page goes to stdout, so there is no file that could be the store and the
    // refusal is skipped.
    const bool toStdout = options.html == "-";
    if (!options.html.empty() && !toStdout &&
        RefusedAsSameStore("report --html", options.html, "page", options.store)) {
        return kExitUsage;
    }
    Opened opened = OpenStore("report", options.store, StoreMode::Read);
    if (!opened.store) {
        return opened.exit;
    }
    ResultsStore& store = *opened.store;
    // --port-serial wins over --serial when both are given.
    if (!options.portSerial.empty()) {
        options.filter.serial = options.portSerial;
    }
    if (options.verify || !options.filter.serial.empty()) {
        // The chain and a history need the records themselves.
        return ReportRecords(store, options);
    }
    // A copy, so the default groups and the charted ones are added without changing options.by;
    // the default leaves out hour.
    std::vector<std::string> by = options.by;
    if (by.empty()) {
        by = {"lot", "image", "station", "position", "operator", "recipe", "day"};
    }
    if (!options.html.empty()) {
        // The page charts yield by station and by hour, so those groups are added for --html; the
        // find keeps either from appearing twice.
        for (const char* charted : {"station", "hour"}) { // the page's yield charts
            if (std::find(by.begin(), by.end(), charted) == by.end()) {
                by.push_back(charted);
            }
        }
    }
    // The yields only need their groups, which a database adds up itself.
    auto summed = store.Summarise(options.filter, by);
    if (!summed) {
        ErrLine("ostrel: report: " + EscapeControls(summed.error().text));
        return kExitFailed;
    }
    Report& report = *summed;
    // Runs are read without the filter; below only lot and station select them, so --since and
    // --until do not narrow the open runs.
    auto runs = store.Runs();
    if (!runs) {
        ErrLine("ostrel: report: " + EscapeControls(runs.error().text));
        return kExitFailed;
    }
    for (const auto& run : *runs) {
        const bool selected = (options.filter.lot.empty() || run.lot == options.filter.lot) &&
                              (options.filter.station.empty() || run.station == options.filter.station);
        // A run whose ended text is "running" has not been closed and is listed among the open
        // runs.
        if (run.ended == "running" && selected) {
            report.openRuns.push_back(OpenRun{run.runId, run.station, run.host, run.start});
        }
    }
    if (!options.html.empty()) {
        const std::string page = ReportHtml(report, "Station results: " + store.Shown());
        if (toStdout) {
            Output().Out(page);
            return kExitOk;
        }
        // Errors from writing the page end the command with exit 1 after the message on stderr.
        if (Status written = WriteFileAtomic(options.html, page); !written) {
            ErrLine("ostrel: report --html " + EscapeControls(options.html) + ": " +
                    EscapeControls(written.error().text));
            return kExitFailed;
        }
        OutLine("Report written to " + EscapeControls(options.html));
        return kExitOk;
    }
    // What the store holds reaches the terminal filtered (JSON escapes control characters itself).
    Output().Out(options.json ? ReportJson(report)
                              : EscapeControls(options.csv ? ReportCsv(report) : ReportTable(report)));
    return kExitOk;
}

int RunPush(const ResultsOptions& options) {
    // Without --spool the default path is used, and it is checked against the store like a given
    // one.
    const std::string spool = options.spool.empty() ? DefaultSpoolPath() : options.spool;
    // Refused before the store is opened for writing, so the spool is never read from the file
    // being written.
    if (RefusedAsSameStore("results push", spool, "spool", options.store)) {
        return kExitUsage;
    }
    Opened into = OpenStore("results push", options.store, StoreMode::Write);
    if (!into.store) {
        return into.exit;
    }
    RecordSink sink(into.store.get(), spool);
    const auto pushed = sink.Push();
    // Rejected lines are printed only when the push as a whole succeeded; a failed push shows just
    // its error.
    if (pushed) {
        for (const auto& line : pushed->rejected) {
            ErrLine("ostrel: results push: " + line);
        }
    }
    if (!pushed) {
        ErrLine("ostrel: results push: " + EscapeControls(pushed.error().text) +
                " (what was not pushed stays in " + EscapeControls(sink.SpoolPath()) + ")");
        return kExitFailed;
    }
    // Counts come from the push result: plain records and run records separately, e.g. "Pushed 120
    // records and 3 run records".
    OutLine("Pushed " + std::to_string(pushed->records) + " records and " + std::to_string(pushed->runs) +
            " run records from " + EscapeControls(sink.SpoolPath()) + " into " +
            EscapeControls(into.store->Shown()));
    return kExitOk;
}

// The most refused records an import names one by one; the rest are counted.
constexpr size_t kRefusalsNamed = 20;

int RunImport(const ResultsOptions& options) {
    // The same-store check runs only when both addresses parse; a bad one is reported by OpenStore
    // below.
    if (const auto from = ParseStoreAddress(options.file); from) {
        if (const auto into = ParseStoreAddress(options.store); into && SameStore(*from, *into)) {
            ErrLine("ostrel: results import: " + EscapeControls(options.file) + " and " +
                    EscapeControls(into->shown) + " are one store; import from another");
            return kExitUsage;
        }
    }
    // The whole source is read into rows before the target is opened for writing, so a target that
    // cannot be opened is found only after the read.
    Opened from = OpenStore("results import", options.file, StoreMode::Read);
    if (!from.store) {
        return from.exit;
    }
    // An empty filter selects every record of the source.
    auto rows = from.store->Read({});
    if (!rows) {
        ErrLine("ostrel: results import: " + EscapeControls(rows.error().text));
        return kExitFailed;
    }
    Opened into = OpenStore("results import", options.store, StoreMode::Write);
    if (!into.store) {
        return into.exit;
    }
    size_t done = 0;
    size_t refused = 0;
    for (size_t i = 0; i < rows->size(); ++i) {
        if (Status written = into.store->Write((*rows)[i]); !written) {
            // EINVAL marks a bad row; any other code stops the whole import at once, saying how
            // many rows went in so far.
            if (written.error().code != EINVAL) {
                ErrLine("ostrel: results import: " + EscapeControls(written.error().text) + " (" +
                        std::to_string(done) + " of " + std::to_string(rows->size()) +
                        " records loaded; loading again skips them)");
                return kExitFailed;
            }
            // A bad row is that row's failure: the others still go in.
            if (++refused <= kRefusalsNamed) {
                // Records are numbered from 1 in source order; past the twentieth refusal rows are
                // only counted, so 25 refused rows name 20 and the summary gives 25.
                ErrLine("ostrel: results import: record " + std::to_string(i + 1) +
                        " refused: " + EscapeControls(written.error().text));
            }
            continue;
        }
        // Progress goes to stderr each time done reaches a multiple of 10000; refused rows do not
        // advance done.
        if (++done % 10000 == 0) {
            ErrLine("  " + std::to_string(done) + " of " + std::to_string(rows->size()) + " records...");
        }
    }
    // Printed even when rows were refused; the refusal count follows and the exit status is then
    // 1.
    OutLine("Loaded " + std::to_string(done) + " records from " + EscapeControls(from.store->Shown()) +
            " into " + EscapeControls(into.store->Shown()) + " (records already there are kept once)");
    if (refused > 0) {
        ErrLine("ostrel: results import: " + std::to_string(refused) + " records refused (not loaded)");
        return kExitFailed;
    }
    return kExitOk;
}

// A UTC time as --since and --until take it: 2026-12-13, 2026-12-13T07, 2026-12-13T07:00 or
// 2026-12-13T07:00:00, with or without a Z. The records' times compare as text, so the form is checked:
// anything else would select nothing, silently.
std::string CheckUtcTime(const std::string& text) {
    // kForm is the longest form; a shorter time is compared with its prefix, so a 13-character
    // time must match dddd-dd-ddTdd.
    static const std::string kForm = "dddd-dd-ddTdd:dd:dd";
    // Only one trailing Z is dropped; any other suffix fails the shape check.
    const std::string time = !text.empty() && text.back() == 'Z' ? text.substr(0, text.size() - 1) : text;
    // 10, 13, 16 and 19 characters are the date alone, with the hour, with the minutes and with
    // the seconds.
    const bool length = time.size() == 10 || time.size() == 13 || time.size() == 16 || time.size() == 19;
    bool shape = length;
    // A d in kForm must be a digit at that place and any other character must match exactly; the
    // loop stops at the first mismatch.
    for (size_t i = 0; shape && i < time.size(); ++i) {
        shape =
            kForm[i] == 'd' ? std::isdigit(static_cast<unsigned char>(time[i])) != 0 : time[i] == kForm[i];
    }
    // Reads the two digits at offset at; called only when shape holds, thanks to the && below, so
    // stoi always sees two digits.
    const auto field = [&](size_t at) { return std::stoi(time.substr(at, 2)); };
    // Month 1 to 12 and day 1 to 31 whatever the month; hour up to 23, minute up to 59, second up
    // to 60, each checked only when the time is long enough to have it.
    if (shape && field(5) >= 1 && field(5) <= 12 && field(8) >= 1 && field(8) <= 31 &&
        (time.size() < 13 || field(11) <= 23) && (time.size() < 16 || field(14) <= 59) &&
        (time.size() < 19 || field(17) <= 60)) {
        // An empty text tells the CLI11 validator the value is accepted; any other text is its
        // error message.
        return {};
    }
    return "a UTC time: 2026-12-13, 2026-12-13T07, 2026-12-13T07:00 or 2026-12-13T07:00:00 (Z allowed), "
           "not " +
           EscapeControls(text);
}

} // namespace

// Each command's options live in a shared_ptr captured by its callback, because the callback runs
// after parsing, when this function has returned; ctx is captured by reference and must outlive
// the parse.
void AddResultsCommands(CLI::App& app, CliContext& ctx) {
    auto report = std::make_shared<ReportOptions>();
    auto* cmd = app.add_subcommand(
        "report", "Yields, failure causes and reader histories from a results store, read\n"
                  "without changing it (a missing store is an error, never created).\n"
                  "Exit status 0; 1 when the store cannot be read or --verify finds the chain\n"
                  "broken; 2 on a usage error.");
    cmd->add_option("STORE", report->store,
                    "The store as --results takes it: a .csv/.jsonl file, an SQLite database\n"
                    "(.sqlite, .db, sqlite:PATH), postgresql://HOST/DB or service=NAME")
        ->required();
    cmd->add_option("--by", report->by,
                    "Group the yield by these, comma-separated: lot, image, station,\n"
                    "position, operator, recipe, day, hour (UTC) (default: all but hour)")
        ->delimiter(',')
        ->check(CLI::IsMember(ReportGroupNames()));
    cmd->add_option("--lot", report->filter.lot, "Only records of this lot")->check(NonEmpty("--lot"));
    cmd->add_option("--station", report->filter.station, "Only records of this station")
        ->check(NonEmpty("--station"));
    // One validator serves both --since and --until.
    const CLI::Validator utc(CheckUtcTime, "UTC TIME");
    cmd->add_option("--since", report->filter.since,
                    "Only records started at or after this UTC time (2026-12-13T07:00)")
        ->check(utc);
    cmd->add_option("--until", report->filter.until, "Only records started before this UTC time")->check(utc);
    cmd->add_option("--serial", report->filter.serial, "The history of the reader with this serial number")
        ->check(NonEmpty("--serial"));
    cmd->add_option("--port-serial", report->portSerial,
                    "The history of the reader on the USB port with this serial number")
        ->check(NonEmpty("--port-serial"));
    cmd->add_flag("--verify", report->verify,
                  "Check the hash chain of every station's records and name the first\n"
                  "record after which it is broken");
    auto* json = cmd->add_flag("--json", report->json,
                               "One JSON object: the totals, the groups, the failure causes\n"
                               "with example reasons, the runs not closed");
    // --csv excludes --json and --html excludes both, so report prints at most one form.
    auto* csv = cmd->add_flag("--csv", report->csv, "CSV: group,key,passed,failed,stopped,yield_percent")
                    ->excludes(json);
    cmd->add_option("--html", report->html,
                    "Write one self-contained HTML page with charts to FILE (- for the\n"
                    "standard output); never the store itself")
        ->check(NonEmpty("--html"))
        ->excludes(json)
        ->excludes(csv);
    // The command's result reaches the program only through ctx.exitCode.
    cmd->callback([&ctx, report] { ctx.exitCode = RunReport(*report); });

    auto results =
        app.add_subcommand("results", "Move records between stores: the spool pushed, old files imported");
    // results alone is a usage error: exactly one of push or import must follow.
    results->require_subcommand(1);
    auto push = std::make_shared<ResultsOptions>();
    auto* pushCmd =
        results->add_subcommand("push", "Send the records the spool keeps into STORE (each once)");
    pushCmd->add_option("STORE", push->store, "The store (as --results takes it)")->required();
    pushCmd->add_option("--spool", push->spool,
                        "The spool file (default: station-spool.jsonl beside the profile);\n"
                        "never the store itself");
    pushCmd->callback([&ctx, push] { ctx.exitCode = RunPush(*push); });
    auto import = std::make_shared<ResultsOptions>();
    auto* importCmd = results->add_subcommand(
        "import", "Load a results file (.csv, .jsonl) or store into a store; a record with a\n"
                  "bad number is named and left out, the others go in (exit 1 then)");
    importCmd->add_option("FILE", import->file, "The results file")->required();
    importCmd->add_option("--into", import->store, "The store (as --results takes it)")->required();
    // import's exit status is set like the others, through ctx.exitCode.
    importCmd->callback([&ctx, import] { ctx.exitCode = RunImport(*import); });
}

} // namespace ostrel::cli
