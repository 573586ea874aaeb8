// station: the recipe run on many readers at once, with a live line per port and a results log. The
// station (src/station/) does the work; this file turns the command line into its request and shows the
// station on the standard streams.
#include "app/file_version.h"
#include "cli/cli_context.h"
#include "cli/cli_options.h"
#include "cli/interrupt_watch.h"
#include "cli/output_lines.h"
#include "cli/station_display.h"
#include "install_paths.h"
#include "platform/console.h"
#include "station/station_session.h"
#include "station_example.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace ostrel::cli {
namespace {

// The largest number of readers run at once that --jobs takes.
constexpr long long kMaxJobs = 256;

struct StationCommandOptions {
    StationRequest request;
    bool example = false;
    long long counterStart = -1; // the first {counter} number when no store keeps them (-1: not given)
};

// The station shown on this program's standard streams, through its one output writer.
class CliStationFrontEnd : public StationFrontEnd {
  public:
    CliStationFrontEnd()
        : terminal_(StdoutIsTerminal()), display_([](std::string_view text) { Output().Out(text); },
                                                  terminal_, 0, TerminalColumns(), TerminalRows()),
          interrupts_([this] { ++stops_; }) {}

    void Out(std::string_view line) override { OutLine(line); }
    void Err(std::string_view line) override { ErrLine(line); }
    void Prose(std::string_view line) override {
        // Broken at blanks to the terminal's width, so that a reason is not cut in the middle of a word.
        for (const auto& piece : WrapLine(std::string(line), terminal_ ? TerminalColumns() : 0)) {
            OutLine(piece);
        }
    }
    void Show(const std::vector<ReaderView>& views, size_t stepCount) override {
        display_.SetStepCount(stepCount);
        if (terminal_) {
            // The size is read at every redraw; a resize signal since the last one also says the terminal
            // may have re-wrapped the lines drawn, so they are drawn again whole.
            const unsigned resizes = TerminalResizes();
            display_.Resize(TerminalColumns(), TerminalRows(), resizes != resizes_);
            resizes_ = resizes;
        }
        display_.Show(views);
    }
    void Traffic(const std::string& port, TrafficDirection direction, std::string_view text) override {
        // Lines from many readers' threads: each is written whole, with its port in front.
        Output().Err(port + ": " + TrafficLine(direction, text));
    }
    unsigned StopRequests() const override { return stops_.load(); }

  private:
    bool terminal_;
    unsigned resizes_ = TerminalResizes(); // resize signals counted from here on
    StationDisplay display_;
    std::atomic<unsigned> stops_{0};
    // Requests are caught from here until the front end (and the session before it) has ended.
    const InterruptWatch interrupts_;
};

int RunStation(CliContext& ctx, StationCommandOptions& options) {
    if (options.example) {
        Output().Out(kExampleRecipeText);
        return kExitOk;
    }
    StationRequest& request = options.request;
    request.baud = ctx.baud;
    request.logFolder = ctx.logPath;
    request.printTraffic = ctx.verbose;
    if (options.counterStart >= 0) {
        request.counterStart = static_cast<uint64_t>(options.counterStart);
    }
    CFileVersion version;
    version.Open();
    request.toolVersion = version.QueryValue("ProductVersion");
    CliStationFrontEnd frontEnd;
    const StationEnd end = RunStationSession(request, frontEnd);
    if (end.abandoned) {
        // A second stop: the readers' threads are not waited for. What was written goes out first.
        (void)Output().StdoutStatus();
        std::fflush(nullptr);
        std::_Exit(kExitFailed);
    }
    return static_cast<int>(end.exit);
}

} // namespace

void AddStationCommands(CLI::App& app, CliContext& ctx) {
    auto options = std::make_shared<StationCommandOptions>();
    auto* station = app.add_subcommand(
        "station", "Run a recipe (update, set up, check, program a tag, export the database) on many\n"
                   "readers at once, one session per port, with a live line per port and a results log.\n"
                   "Exit status 0 only when every reader passed, 1 when any failed, 2 on a usage error\n"
                   "(a bad recipe names its line). --watch keeps running until Ctrl-C.");
    station->footer(std::string("The recipe format: ") + install::kStationGuide +
                    "\nA commented example with every step: " + install::kExampleRecipe);
    station->add_option("RECIPE", options->request.recipe, "The recipe file (INI; its format below)")
        ->check(NonEmpty("RECIPE"));
    station->add_flag("--check", options->request.check,
                      "Check the recipe (and open the results log) without touching a reader;\n"
                      "exit 0 when it is ready, 2 when not");
    station
        ->add_option("--retry-failed", options->request.retryFailed,
                     "Run on the ports whose latest record in RESULTS (a results log) failed,\n"
                     "instead of --ports or --all: the readers there now, found by their by-id\n"
                     "names; a port that now leads to another device is left out (said why)")
        ->check(NonEmpty("--retry-failed"));
    station
        ->add_option("--positions", options->request.positions,
                     "A file of lines PORT = N: the hub position of each port (by name, by-id\n"
                     "name or path, or a by-path link), shown and recorded")
        ->check(NonEmpty("--positions"));
    station
        ->add_option("--clear-failures", options->request.clearFailures,
                     "Clear the failed runs in a row of these ports (or positions, '#7'),\n"
                     "unlocking them (a recipe's max-failures locks them); runs nothing.\n"
                     "With --positions a port is cleared by its position")
        ->delimiter(',')
        ->check(NonEmpty("--clear-failures"));
    station->add_flag("--example", options->example, "Print a commented recipe with every step, to copy");
    station->add_option("--operator", options->request.operatorName, "Who runs the station, for the records")
        ->check(NonEmpty("--operator"));
    station->add_option("--lot", options->request.lot, "The work order or lot, for the records")
        ->check(NonEmpty("--lot"));
    station
        ->add_option("--station", options->request.station,
                     "The station's name for the records (default: host name)")
        ->check(NonEmpty("--station"));
    auto* ports =
        station
            ->add_option("--ports", options->request.ports, "The ports to run on, comma-separated (A,B,...)")
            ->delimiter(',')
            ->check(NonEmpty("--ports"));
    station->add_flag("--all", options->request.all, "Run on every USB and virtual port listed")
        ->excludes(ports);
    station
        ->add_option("--results", options->request.results,
                     "Keep one record per reader in STORE: a file (CSV for .csv, JSON Lines\n"
                     "for .jsonl, .ndjson or .json), an SQLite database (.sqlite, .db or\n"
                     "sqlite:PATH), or PostgreSQL (postgresql://HOST/DB?sslmode=require or\n"
                     "service=NAME; the password from PGPASSWORD, ~/.pgpass or the service\n"
                     "file). A store that cannot be reached: records wait in the spool")
        ->check(NonEmpty("--results"));
    station->add_flag("--watch", options->request.watch,
                      "Keep running: start the recipe on each reader as it is plugged in (once per\n"
                      "plug-in); its line says when it can be unplugged. Ctrl-C ends");
    station
        ->add_option("--spool", options->request.spool,
                     "Where records wait while the store cannot be reached (default:\n"
                     "station-spool.jsonl beside the profile); 'ostrel results push' sends them")
        ->check(NonEmpty("--spool"));
    station
        ->add_option("--counter-start", options->counterStart,
                     "The first {counter} number where no database keeps them (a results file\n"
                     "or none: numbers are then unique within this run only)")
        ->check(NumberIn("--counter-start", 0, 999999999));
    station
        ->add_option("--jobs", options->request.jobs, "Run at most N readers at the same time (default: all)")
        ->check(NumberIn("--jobs", 1, kMaxJobs));
    station->callback([&ctx, options] { ctx.exitCode = RunStation(ctx, *options); });
}

} // namespace ostrel::cli
