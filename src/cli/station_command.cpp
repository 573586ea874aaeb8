// station: the recipe run on many readers at once, with a live line per port and a results log. The
// engine (src/station/) does the work; this file turns the command line into its options, chooses the
// ports, shows the readers and turns their ends into the exit status.
#include "app/file_version.h"
#include "cli/cli_context.h"
#include "cli/cli_options.h"
#include "cli/interrupt_watch.h"
#include "cli/station_display.h"
#include "cli/station_store.h"
#include "install_paths.h"
#include "platform/console.h"
#include "platform/file_io.h"
#include "platform/network_port_name.h"
#include "platform/port_details.h"
#include "platform/port_enum.h"
#include "platform/port_watch.h"
#include "station/plug_tracker.h"
#include "station/port_order.h"
#include "station/positions.h"
#include "station/recipe_check.h"
#include "station/results_log.h"
#include "station/retry_list.h"
#include "station/station_engine.h"
#include "station_example.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <random>
#include <set>

namespace ostrel::cli {
namespace {

// How often the display is redrawn while readers run.
constexpr int kStationRedrawMs = 200;
// The largest number of readers run at once that --jobs takes.
constexpr long long kMaxJobs = 256;
// A results log read back for --retry-failed: years of a line's records, far below memory's limits.
constexpr size_t kMaxRetryLogBytes = 512 * 1024 * 1024;

struct StationCommandOptions {
    std::string recipe;
    std::vector<std::string> ports;
    bool all = false;
    bool watch = false;
    std::string results;
    unsigned jobs = 0;
    std::string operatorName; // override the recipe's [station] operator and lot
    std::string lot;
    std::string station;     // the station's name; empty: the host name
    std::string retryFailed; // a results log: run the ports whose latest record there failed
    std::string positions;   // a positions file: port to position number
    bool check = false;      // check the recipe and the results log, touch no reader
    bool example = false;
    std::string spool;           // where records wait while the store cannot be reached
    long long counterStart = -1; // the first {counter} number when no store keeps them (-1: not given)
};

// The id every record of this station run carries: the start time and a random part, so that two
// stations started in the same second still differ ("20261213T070203Z-3f9a1c").
std::string NewRunId() {
    std::string stamp;
    for (const char c : UtcTimestamp()) {
        if (c != '-' && c != ':') {
            stamp += c;
        }
    }
    std::random_device random;
    char part[16];
    std::snprintf(part, sizeof part, "%06x", static_cast<unsigned>(random() & 0xFFFFFFu));
    return stamp + "-" + part;
}

// The device a path leads to, for comparing two names of one port; empty when it leads nowhere.
std::string DeviceOf(const std::string& path) {
    std::error_code ec;
    const auto device = std::filesystem::canonical(path, ec);
    return ec ? std::string() : device.string();
}

// The position the positions file gives port: by its name, its by-id name or path, or any path that
// leads to its device; 0 when it gives none.
int PositionOf(const std::vector<PortPosition>& positions, const std::string& port,
               const PortDetails& details) {
    const std::string byIdName = details.byIdPath.empty()
                                     ? std::string()
                                     : std::filesystem::path(details.byIdPath).filename().string();
    const std::string device = DeviceOf(ResolvePortPath(port));
    for (const auto& entry : positions) {
        const bool named = entry.port == port || (!byIdName.empty() && entry.port == byIdName) ||
                           (!details.byIdPath.empty() && entry.port == details.byIdPath);
        if (named || (entry.port.front() == '/' && !device.empty() && DeviceOf(entry.port) == device)) {
            return entry.position;
        }
    }
    return 0;
}

ReaderPort DescribePort(const std::string& port, const std::vector<PortPosition>& positions) {
    ReaderPort reader;
    reader.port = port;
    const PortDetails details = ReadPortDetails(port);
    reader.byId = details.byIdPath.empty() ? std::string()
                                           : std::filesystem::path(details.byIdPath).filename().string();
    reader.serial = details.serial;
    reader.position = PositionOf(positions, port, details);
    return reader;
}

// The positions file at path, read and parsed.
Result<std::vector<PortPosition>> ReadPositions(const std::string& path) {
    const auto text = ReadWholeFile(path, kMaxPositionsBytes);
    if (!text) {
        return Error{text.error().code, path + ": " + text.error().text};
    }
    auto positions = ParsePositions(*text);
    if (!positions) {
        return Error{0, path + ":" + positions.error().text.substr(5)};
    }
    return positions;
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
    std::sort(ports.begin(), ports.end(),
              [](const std::string& a, const std::string& b) { return NaturalLess(a, b); });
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
               const InterruptWatch& interrupts, const std::vector<PortPosition>& positions) {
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
            engine.Add(DescribePort(port, positions));
        }
        display.Show(LatestPerPort(engine.Snapshot()));
        watch->Wait(kStationRedrawMs);
    }
    return kExitOk;
}

// The ports whose latest record in the results log at path failed.
Result<std::vector<std::string>> ReadFailedPorts(const std::string& path) {
    const auto format = ResultsFormatFor(path);
    if (!format) {
        return Error{0, path + ": a results log ends in .csv or .jsonl (or .ndjson, .json)"};
    }
    const auto text = ReadWholeFile(path, kMaxRetryLogBytes);
    if (!text) {
        return Error{text.error().code, path + ": " + text.error().text};
    }
    auto failed = FailedPorts(*text, *format);
    if (!failed) {
        return Error{0, path + ":" + failed.error().text.substr(5)};
    }
    return failed;
}

int RunStation(CliContext& ctx, const StationCommandOptions& options) {
    if (options.example) {
        std::cout << kExampleRecipeText;
        return kExitOk;
    }
    if (options.recipe.empty()) {
        std::cerr << "ostrel: station needs a RECIPE (see 'ostrel station --example')" << std::endl;
        return kExitUsage;
    }
    std::vector<std::string> retryPorts;
    if (!options.retryFailed.empty()) {
        if (options.watch) {
            std::cerr << "ostrel: --retry-failed runs the failed readers once; it does not go with --watch"
                      << std::endl;
            return kExitUsage;
        }
        if (options.all || !options.ports.empty()) {
            std::cerr << "ostrel: --retry-failed takes its ports from " << options.retryFailed
                      << "; give neither --ports nor --all" << std::endl;
            return kExitUsage;
        }
        auto failed = ReadFailedPorts(options.retryFailed);
        if (!failed) {
            std::cerr << "ostrel: --retry-failed " << failed.error().text << std::endl;
            return kExitUsage;
        }
        if (failed->empty() && !options.check) {
            std::cout << "No reader's latest record in " << options.retryFailed << " failed: nothing to retry"
                      << std::endl;
            return kExitOk;
        }
        retryPorts = std::move(*failed);
    } else if (!options.check && options.all == !options.ports.empty()) {
        std::cerr << "ostrel: station needs either --ports A,B,... or --all" << std::endl;
        return kExitUsage;
    }
    StationOptions engineOptions;
    if (!options.results.empty()) {
        if (const auto address = ParseStoreAddress(options.results); !address) {
            std::cerr << "ostrel: --results " << address.error().text << std::endl;
            return kExitUsage;
        }
    }
    const std::set<std::string> distinct(options.ports.begin(), options.ports.end());
    if (distinct.size() != options.ports.size()) {
        std::cerr << "ostrel: --ports names a port twice" << std::endl;
        return kExitUsage;
    }
    // The whole recipe is checked before any reader is touched.
    auto recipe = PrepareRecipe(options.recipe);
    if (!recipe) {
        std::cerr << "ostrel: bad recipe " << recipe.error().text << std::endl;
        return kExitUsage;
    }
    std::vector<PortPosition> positions;
    if (!options.positions.empty()) {
        auto read = ReadPositions(options.positions);
        if (!read) {
            std::cerr << "ostrel: bad positions file " << read.error().text << std::endl;
            return kExitUsage;
        }
        positions = std::move(*read);
    }
    // The log is opened, locked and written to before any reader is touched: a log that cannot take
    // records must not let readers be changed unrecorded.
    auto store = OpenStationStore(options.results, options.spool.empty() ? DefaultSpoolPath() : options.spool,
                                  options.check, std::cout, std::cerr);
    if (!store) {
        std::cerr << "ostrel: cannot use the " << store.error().text << std::endl;
        return kExitUsage;
    }
    engineOptions.sink = store->sink.get();
    engineOptions.run.runId = NewRunId();
    const std::optional<uint64_t> counterStart =
        options.counterStart >= 0 ? std::optional<uint64_t>(options.counterStart) : std::nullopt;
    if (const Status tied = TieCounters(*recipe, *store, counterStart, engineOptions.run); !tied) {
        std::cerr << "ostrel: bad recipe " << tied.error().text << std::endl;
        return kExitUsage;
    }
    if (options.check) {
        std::cout << "Recipe " << options.recipe << " is ready: " << recipe->steps.size() << " steps";
        if (store->store) {
            std::cout << "; records go to " << store->store->Shown();
        }
        std::cout << std::endl;
        return kExitOk;
    }
    const std::vector<std::string> ports = !options.retryFailed.empty() ? retryPorts
                                           : options.all                ? ReaderPorts()
                                                                        : options.ports;
    if (ports.empty() && !options.watch) {
        std::cerr << "ostrel: --all found no USB or virtual port (see 'ostrel ports --long')" << std::endl;
        return kExitUsage;
    }
    engineOptions.run.host = HostName();
    engineOptions.run.station = options.station.empty() ? engineOptions.run.host : options.station;
    engineOptions.run.operatorName =
        options.operatorName.empty() ? recipe->operatorName : options.operatorName;
    engineOptions.run.lot = options.lot.empty() ? recipe->lot : options.lot;
    CFileVersion version;
    version.Open();
    engineOptions.run.toolVersion = version.QueryValue("ProductVersion");
    engineOptions.run.applicationBaud = ctx.baud != 0 ? ctx.baud : recipe->applicationBaud;
    if (engineOptions.run.applicationBaud == 0) {
        engineOptions.run.applicationBaud = ComSettings{}.BaudRate;
    }
    engineOptions.jobs = options.jobs;
    if (!ctx.logPath.empty()) {
        if (const Status writable = CheckWritableFolder(ctx.logPath); !writable) {
            std::cerr << "ostrel: --log for station names a folder that can be written: " << ctx.logPath
                      << ": " << writable.error().text << std::endl;
            return kExitUsage;
        }
        engineOptions.trafficFolder = ctx.logPath;
    }
    if (ctx.verbose) {
        // Lines from many readers' threads: each is printed whole, with its port in front.
        auto printing = std::make_shared<std::mutex>();
        engineOptions.printTraffic = [printing](const std::string& port, TrafficDirection direction,
                                                std::string_view text) {
            std::lock_guard lock(*printing);
            std::cerr << port << ": " << TrafficLine(direction, text) << std::flush;
        };
    }

    const bool terminal = StdoutIsTerminal();
    const size_t width = TerminalColumns();
    StationDisplay display(std::cout, terminal, recipe->steps.size(), width, TerminalRows());
    // Declared before the engine: requests are caught until the engine has stopped its readers.
    const InterruptWatch interrupts;
    // Written before any reader is touched, so that a run killed on the way is still seen.
    WriteRunRecord(*store, engineOptions.run, *recipe, ports, "running", 0, 0, std::cerr);
    StationEngine engine(*recipe, engineOptions);
    if (options.watch) {
        if (const int status = WatchPorts(options, engine, display, interrupts, positions);
            status != kExitOk) {
            return status;
        }
    } else {
        for (const auto& port : ports) {
            engine.Add(DescribePort(port, positions));
        }
    }
    // Under --watch a port is one line, whatever number of plug-ins it saw.
    const auto shown = [&options](const std::vector<ReaderView>& all) {
        return options.watch ? LatestPerPort(all) : all;
    };
    bool stopping = false;
    while (!engine.WaitFor(kStationRedrawMs)) {
        if (interrupts.Interrupted() && !stopping) {
            stopping = true;
            std::cerr << "Stopping: every reader ends after its current step; finished results are kept..."
                      << std::endl;
            engine.Stop();
        }
        display.Show(shown(engine.Snapshot()));
    }
    const auto views = engine.Snapshot();
    display.Show(shown(views));

    size_t passed = 0;
    bool logFailed = false;
    for (const auto& view : views) {
        passed += view.phase == ReaderView::Phase::Passed ? 1 : 0;
        logFailed = logFailed || !view.logError.empty();
    }
    // The display cuts lines at the terminal's edge: the whole reasons come once more at the end.
    std::cout << FailureSummary(views);
    if (options.watch) {
        std::cout << passed << " of " << views.size() << " runs passed on " << LatestPerPort(views).size()
                  << " ports" << std::endl;
    } else {
        std::cout << passed << " of " << views.size() << " readers passed" << std::endl;
    }
    if (logFailed) {
        std::cerr << "ostrel: some records could not be written to " << MaskPassword(options.results)
                  << " (those kept in the spool go in with 'ostrel results push')" << std::endl;
    }
    WriteRunRecord(*store, engineOptions.run, *recipe, ports, stopping ? "stopped" : "finished", passed,
                   views.size() - passed, std::cerr);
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
        ->check(NonEmpty("RECIPE"));
    station->add_flag("--check", options->check,
                      "Check the recipe (and open the results log) without touching a reader;\n"
                      "exit 0 when it is ready, 2 when not");
    station
        ->add_option("--retry-failed", options->retryFailed,
                     "Run on the ports whose latest record in RESULTS (a results log) failed,\n"
                     "instead of --ports or --all")
        ->check(NonEmpty("--retry-failed"));
    station
        ->add_option("--positions", options->positions,
                     "A file of lines PORT = N: the hub position of each port (by name, by-id\n"
                     "name or path, or a by-path link), shown and recorded")
        ->check(NonEmpty("--positions"));
    station->add_flag("--example", options->example, "Print a commented recipe with every step, to copy");
    station->add_option("--operator", options->operatorName, "Who runs the station, for the records")
        ->check(NonEmpty("--operator"));
    station->add_option("--lot", options->lot, "The work order or lot, for the records")
        ->check(NonEmpty("--lot"));
    station
        ->add_option("--station", options->station, "The station's name for the records (default: host name)")
        ->check(NonEmpty("--station"));
    auto* ports =
        station->add_option("--ports", options->ports, "The ports to run on, comma-separated (A,B,...)")
            ->delimiter(',')
            ->check(NonEmpty("--ports"));
    station->add_flag("--all", options->all, "Run on every USB and virtual port listed")->excludes(ports);
    station
        ->add_option("--results", options->results,
                     "Keep one record per reader in STORE: a file (CSV for .csv, JSON Lines\n"
                     "for .jsonl, .ndjson or .json), an SQLite database (.sqlite, .db or\n"
                     "sqlite:PATH), or PostgreSQL (postgresql://HOST/DB?sslmode=require or\n"
                     "service=NAME; the password from PGPASSWORD, ~/.pgpass or the service\n"
                     "file). A store that cannot be reached: records wait in the spool")
        ->check(NonEmpty("--results"));
    station->add_flag("--watch", options->watch,
                      "Keep running: start the recipe on each reader as it is plugged in (once per\n"
                      "plug-in); its line says when it can be unplugged. Ctrl-C ends");
    station
        ->add_option("--spool", options->spool,
                     "Where records wait while the store cannot be reached (default:\n"
                     "station-spool.jsonl beside the profile); 'ostrel results push' sends them")
        ->check(NonEmpty("--spool"));
    station
        ->add_option("--counter-start", options->counterStart,
                     "The first {counter} number where no database keeps them (a results file\n"
                     "or none: numbers are then unique within this run only)")
        ->check(NumberIn("--counter-start", 0, 999999999));
    station->add_option("--jobs", options->jobs, "Run at most N readers at the same time (default: all)")
        ->check(NumberIn("--jobs", 1, kMaxJobs));
    station->callback([&ctx, options] { ctx.exitCode = RunStation(ctx, *options); });
}

} // namespace ostrel::cli
