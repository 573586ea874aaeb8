// station: the recipe run on many readers at once, with a live line per port and a results log. The
// engine (src/station/) does the work; this file turns the command line into its options, chooses the
// ports, shows the readers and turns their ends into the exit status.
#include "cli/cli_context.h"
#include "cli/cli_options.h"
#include "cli/interrupt_watch.h"
#include "cli/station_display.h"
#include "install_paths.h"
#include "platform/console.h"
#include "platform/network_port_name.h"
#include "platform/port_details.h"
#include "platform/port_enum.h"
#include "platform/port_watch.h"
#include "station/plug_tracker.h"
#include "station/recipe_check.h"
#include "station/station_engine.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <set>

namespace ostrel::cli {
namespace {

// How often the display is redrawn while readers run.
constexpr int kStationRedrawMs = 200;
// The largest number of readers run at once that --jobs takes.
constexpr long long kMaxJobs = 256;

struct StationCommandOptions {
    std::string recipe;
    std::vector<std::string> ports;
    bool all = false;
    bool watch = false;
    std::string results;
    unsigned jobs = 0;
};

ReaderPort DescribePort(const std::string& port) {
    ReaderPort reader;
    reader.port = port;
    const PortDetails details = ReadPortDetails(port);
    reader.byId = details.byIdPath.empty() ? std::string()
                                           : std::filesystem::path(details.byIdPath).filename().string();
    reader.serial = details.serial;
    return reader;
}

// Every USB or virtual port (the console and other fixed ports are never a reader on a line).
std::vector<std::string> ReaderPorts() {
    std::vector<std::string> ports;
    for (const auto& name : ListAllPorts()) {
        const PortDetails details = ReadPortDetails(name);
        if (details.usb || details.virtualPort) {
            ports.push_back(name);
        }
    }
    std::sort(ports.begin(), ports.end());
    return ports;
}

// The ports of the station that are there now: every reader port (--all), or those of the named ones
// that are listed (or exist, for a device path).
std::vector<std::string> PresentPorts(const StationCommandOptions& options) {
    if (options.all) {
        return ReaderPorts();
    }
    const std::vector<std::string> listed = ListAllPorts();
    std::vector<std::string> present;
    for (const auto& port : options.ports) {
        std::error_code ec;
        // A network port is always offered: whether its server answers shows when the run connects.
        const bool there = IsNetworkPortName(port) ? true
                           : port.front() == '/'
                               ? std::filesystem::exists(port, ec)
                               : std::find(listed.begin(), listed.end(), port) != listed.end();
        if (there) {
            present.push_back(port);
        }
    }
    return present;
}

// The ports whose run has not ended yet.
std::set<std::string> BusyPorts(const std::vector<ReaderView>& views) {
    std::set<std::string> busy;
    for (const auto& view : views) {
        if (view.phase == ReaderView::Phase::Waiting || view.phase == ReaderView::Phase::Running) {
            busy.insert(view.reader.port);
        }
    }
    return busy;
}

// Watch mode: runs the recipe on every reader as it is plugged in, until Ctrl-C; returns when every
// run has ended.
int WatchPorts(const StationCommandOptions& options, StationEngine& engine, StationDisplay& display,
               const InterruptWatch& interrupts) {
    auto watch = PortWatch::Open();
    if (!watch) {
        std::cerr << "ostrel: cannot watch for readers: " << watch.error().text << std::endl;
        return kExitFailed;
    }
    std::cerr << "Watching for readers" << (watch->WatchesUsb() ? " (USB hotplug" : " (no USB hotplug events")
              << (watch->WatchesVirtual() ? ", virtual ports)" : ")") << "; Ctrl-C ends." << std::endl;
    PlugTracker tracker;
    while (!interrupts.Interrupted()) {
        for (const auto& port : tracker.Plugged(PresentPorts(options), BusyPorts(engine.Snapshot()))) {
            engine.Add(DescribePort(port));
        }
        display.Show(engine.Snapshot());
        watch->Wait(kStationRedrawMs);
    }
    return kExitOk;
}

int RunStation(CliContext& ctx, const StationCommandOptions& options) {
    if (options.all == !options.ports.empty()) {
        std::cerr << "ostrel: station needs either --ports A,B,... or --all" << std::endl;
        return kExitUsage;
    }
    StationOptions engineOptions;
    if (!options.results.empty()) {
        const auto format = ResultsFormatFor(options.results);
        if (!format) {
            std::cerr << "ostrel: --results must end in .csv or .jsonl (or .ndjson, .json): "
                      << options.results << std::endl;
            return kExitUsage;
        }
        engineOptions.resultsPath = options.results;
        engineOptions.resultsFormat = *format;
    }
    const std::set<std::string> distinct(options.ports.begin(), options.ports.end());
    if (distinct.size() != options.ports.size()) {
        std::cerr << "ostrel: --ports names a port twice" << std::endl;
        return kExitUsage;
    }
    // The whole recipe is checked before any reader is touched.
    const auto recipe = PrepareRecipe(options.recipe);
    if (!recipe) {
        std::cerr << "ostrel: bad recipe " << recipe.error().text << std::endl;
        return kExitUsage;
    }
    const std::vector<std::string> ports = options.all ? ReaderPorts() : options.ports;
    if (ports.empty() && !options.watch) {
        std::cerr << "ostrel: --all found no USB or virtual port (see 'ostrel ports --long')" << std::endl;
        return kExitUsage;
    }
    engineOptions.run.host = HostName();
    engineOptions.run.applicationBaud = ctx.baud != 0 ? ctx.baud : recipe->applicationBaud;
    if (engineOptions.run.applicationBaud == 0) {
        engineOptions.run.applicationBaud = ComSettings{}.BaudRate;
    }
    engineOptions.jobs = options.jobs;

    const bool terminal = StdoutIsTerminal();
    const size_t width = TerminalColumns();
    StationDisplay display(std::cout, terminal, recipe->steps.size(), width);
    // Declared before the engine: requests are caught until the engine has stopped its readers.
    const InterruptWatch interrupts;
    StationEngine engine(*recipe, engineOptions);
    if (options.watch) {
        if (const int status = WatchPorts(options, engine, display, interrupts); status != kExitOk) {
            return status;
        }
    } else {
        for (const auto& port : ports) {
            engine.Add(DescribePort(port));
        }
    }
    bool stopping = false;
    while (!engine.WaitFor(kStationRedrawMs)) {
        if (interrupts.Interrupted() && !stopping) {
            stopping = true;
            std::cerr << "Stopping: every reader ends after its current step; finished results are kept..."
                      << std::endl;
            engine.Stop();
        }
        display.Show(engine.Snapshot());
    }
    const auto views = engine.Snapshot();
    display.Show(views);

    size_t passed = 0;
    bool logFailed = false;
    for (const auto& view : views) {
        passed += view.phase == ReaderView::Phase::Passed ? 1 : 0;
        logFailed = logFailed || !view.logError.empty();
    }
    std::cout << passed << " of " << views.size() << " readers passed" << std::endl;
    if (logFailed) {
        std::cerr << "ostrel: some records could not be written to " << options.results << std::endl;
    }
    return passed == views.size() && !logFailed ? kExitOk : kExitFailed;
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
    station->add_option("RECIPE", options->recipe, "The recipe file (INI; its format below)")
        ->required()
        ->check(NonEmpty("RECIPE"));
    auto* ports =
        station->add_option("--ports", options->ports, "The ports to run on, comma-separated (A,B,...)")
            ->delimiter(',')
            ->check(NonEmpty("--ports"));
    station->add_flag("--all", options->all, "Run on every USB and virtual port listed")->excludes(ports);
    station
        ->add_option("--results", options->results,
                     "Append one record per reader to FILE: CSV for .csv, JSON Lines for\n"
                     ".jsonl, .ndjson or .json")
        ->check(NonEmpty("--results"));
    station->add_flag("--watch", options->watch,
                      "Keep running: start the recipe on each reader as it is plugged in (once per\n"
                      "plug-in); its line says when it can be unplugged. Ctrl-C ends");
    station->add_option("--jobs", options->jobs, "Run at most N readers at the same time (default: all)")
        ->check(NumberIn("--jobs", 1, kMaxJobs));
    station->callback([&ctx, options] { ctx.exitCode = RunStation(ctx, *options); });
}

} // namespace ostrel::cli
