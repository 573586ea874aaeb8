// report and results: what a line's store holds, read back as yields, failure reasons and one reader's
// history; the chain checked; the spool pushed; old results files loaded into a store.
#include "cli/cli_context.h"
#include "cli/cli_options.h"
#include "cli/output_lines.h"
#include "platform/file_io.h"
#include "station/record_sink.h"
#include "station/results_report.h"
#include "station/results_store.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <memory>
#include <sstream>

namespace ostrel::cli {
namespace {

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

struct ResultsOptions {
    std::string store;
    std::string spool;
    std::string file;
};

Result<std::unique_ptr<ResultsStore>> OpenStore(const std::string& text) {
    auto address = ParseStoreAddress(text);
    if (!address) {
        return address.error();
    }
    auto store = MakeStore(*address);
    if (!store) {
        return store.error();
    }
    if (Status opened = (*store)->Open(); !opened) {
        return opened.error();
    }
    return std::move(*store);
}

// The check of the hash chain (--verify) or one reader's history: both read the records themselves.
int ReportRecords(ResultsStore& store, const ReportOptions& options) {
    auto rows = store.Read(options.filter);
    if (!rows) {
        ErrLine("ostrel: report: " + rows.error().text);
        return kExitFailed;
    }
    if (options.verify) {
        if (!store.Chained()) {
            ErrLine("ostrel: report --verify: " + store.Shown() +
                    " is a results file, which carries no hash chain (SQLite and PostgreSQL stores do)");
            return kExitUsage;
        }
        const std::string broken = FirstBrokenLink(*rows);
        if (!broken.empty()) {
            OutLine("Chain broken at " + broken);
            return kExitFailed;
        }
        OutLine("Chain intact: " + std::to_string(rows->size()) + " records");
        return kExitOk;
    }
    Output().Out(HistoryTable(*rows));
    return kExitOk;
}

int RunReport(ReportOptions& options) {
    auto store = OpenStore(options.store);
    if (!store) {
        ErrLine("ostrel: report: " + store.error().text);
        return kExitUsage;
    }
    if (!options.portSerial.empty()) {
        options.filter.serial = options.portSerial;
    }
    if (options.verify || !options.filter.serial.empty()) {
        // The chain and a history need the records themselves.
        return ReportRecords(**store, options);
    }
    std::vector<std::string> by = options.by;
    if (by.empty()) {
        by = {"lot", "image", "station", "position", "operator", "day"};
    }
    if (!options.html.empty() && std::find(by.begin(), by.end(), "hour") == by.end()) {
        by.push_back("hour"); // the page's yield chart
    }
    // The yields only need their groups, which a database adds up itself.
    const auto summed = (*store)->Summarise(options.filter, by);
    if (!summed) {
        ErrLine("ostrel: report: " + summed.error().text);
        return kExitFailed;
    }
    const Report& report = *summed;
    if (!options.html.empty()) {
        if (Status written =
                WriteFileAtomic(options.html, ReportHtml(report, "Station results: " + (*store)->Shown()));
            !written) {
            ErrLine("ostrel: report --html " + options.html + ": " + written.error().text);
            return kExitFailed;
        }
        OutLine("Report written to " + options.html);
        return kExitOk;
    }
    Output().Out(options.json ? ReportJson(report) : options.csv ? ReportCsv(report) : ReportTable(report));
    return kExitOk;
}

int RunPush(const ResultsOptions& options) {
    auto store = OpenStore(options.store);
    if (!store) {
        ErrLine("ostrel: results push: " + store.error().text);
        return kExitFailed;
    }
    RecordSink sink(store->get(), options.spool.empty() ? DefaultSpoolPath() : options.spool);
    const auto pushed = sink.Push();
    if (pushed) {
        for (const auto& line : pushed->rejected) {
            ErrLine("ostrel: results push: " + line);
        }
    }
    if (!pushed) {
        ErrLine("ostrel: results push: " + pushed.error().text + " (what was not pushed stays in " +
                sink.SpoolPath() + ")");
        return kExitFailed;
    }
    OutLine("Pushed " + std::to_string(pushed->records) + " records and " + std::to_string(pushed->runs) +
            " run records from " + sink.SpoolPath() + " into " + (*store)->Shown());
    return kExitOk;
}

int RunImport(const ResultsOptions& options) {
    auto from = OpenStore(options.file);
    if (!from) {
        ErrLine("ostrel: results import: " + from.error().text);
        return kExitUsage;
    }
    auto into = OpenStore(options.store);
    if (!into) {
        ErrLine("ostrel: results import: " + into.error().text);
        return kExitFailed;
    }
    auto rows = (*from)->Read({});
    if (!rows) {
        ErrLine("ostrel: results import: " + rows.error().text);
        return kExitFailed;
    }
    size_t done = 0;
    for (auto& row : *rows) {
        if (Status written = (*into)->Write(row); !written) {
            ErrLine("ostrel: results import: " + written.error().text + " (" + std::to_string(done) + " of " +
                    std::to_string(rows->size()) + " records loaded; loading again skips them)");
            return kExitFailed;
        }
        if (++done % 10000 == 0) {
            ErrLine("  " + std::to_string(done) + " of " + std::to_string(rows->size()) + " records...");
        }
    }
    OutLine("Loaded " + std::to_string(done) + " records from " + (*from)->Shown() + " into " +
            (*into)->Shown() + " (records already there are kept once)");
    return kExitOk;
}

} // namespace

void AddResultsCommands(CLI::App& app, CliContext& ctx) {
    auto report = std::make_shared<ReportOptions>();
    auto* cmd = app.add_subcommand(
        "report", "Yields, failure reasons and reader histories from a results store.\n"
                  "Exit status 0, 1 when --verify finds the chain broken, 2 on a usage error.");
    cmd->add_option("STORE", report->store,
                    "The store as --results takes it: a .csv/.jsonl file, an SQLite database\n"
                    "(.sqlite, .db, sqlite:PATH), postgresql://HOST/DB or service=NAME")
        ->required();
    cmd->add_option("--by", report->by,
                    "Group the yield by these, comma-separated: lot, image, station,\n"
                    "position, operator, day, hour (default: all but hour)")
        ->delimiter(',')
        ->check(CLI::IsMember(ReportGroupNames()));
    cmd->add_option("--lot", report->filter.lot, "Only records of this lot")->check(NonEmpty("--lot"));
    cmd->add_option("--station", report->filter.station, "Only records of this station")
        ->check(NonEmpty("--station"));
    cmd->add_option("--since", report->filter.since,
                    "Only records started at or after this UTC time (2026-12-13T07:00)");
    cmd->add_option("--until", report->filter.until, "Only records started before this UTC time");
    cmd->add_option("--serial", report->filter.serial, "The history of the reader with this serial number")
        ->check(NonEmpty("--serial"));
    cmd->add_option("--port-serial", report->portSerial,
                    "The history of the reader on the USB port with this serial number")
        ->check(NonEmpty("--port-serial"));
    cmd->add_flag("--verify", report->verify,
                  "Check the hash chain of every station's records and name the first\n"
                  "record after which it is broken");
    auto* json = cmd->add_flag("--json", report->json,
                               "One JSON object: records, passed, failed, the groups, the reasons");
    auto* csv = cmd->add_flag("--csv", report->csv, "CSV: group,key,passed,failed")->excludes(json);
    cmd->add_option("--html", report->html, "Write one self-contained HTML page with charts to FILE")
        ->check(NonEmpty("--html"))
        ->excludes(json)
        ->excludes(csv);
    cmd->callback([&ctx, report] { ctx.exitCode = RunReport(*report); });

    auto results =
        app.add_subcommand("results", "Move records between stores: the spool pushed, old files imported");
    results->require_subcommand(1);
    auto push = std::make_shared<ResultsOptions>();
    auto* pushCmd =
        results->add_subcommand("push", "Send the records the spool keeps into STORE (each once)");
    pushCmd->add_option("STORE", push->store, "The store (as --results takes it)")->required();
    pushCmd->add_option("--spool", push->spool,
                        "The spool file (default: station-spool.jsonl beside the profile)");
    pushCmd->callback([&ctx, push] { ctx.exitCode = RunPush(*push); });
    auto import = std::make_shared<ResultsOptions>();
    auto* importCmd = results->add_subcommand("import", "Load a results file (.csv, .jsonl) into a store");
    importCmd->add_option("FILE", import->file, "The results file")->required();
    importCmd->add_option("--into", import->store, "The store (as --results takes it)")->required();
    importCmd->callback([&ctx, import] { ctx.exitCode = RunImport(*import); });
}

} // namespace ostrel::cli
