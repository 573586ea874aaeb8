#include "station/station_session.h"

#include "base/shown_text.h"
#include "platform/com_settings.h"
#include "platform/console.h"
#include "platform/file_io.h"
#include "platform/port_watch.h"
#include "station/plug_tracker.h"
#include "station/positions.h"
#include "station/recipe_check.h"
#include "station/results_log.h"
#include "station/retry_list.h"
#include "station/station_ports.h"
#include "station/station_store.h"
#include "station/station_texts.h"
#include "station/station_views.h"
#include "station/store_address.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>

namespace ostrel {
namespace {

// How often the display is redrawn while readers run.
constexpr int kStationRedrawMs = 200;
// A results log read back for --retry-failed: years of a line's records, far below memory's limits.
constexpr size_t kMaxRetryLogBytes = 512 * 1024 * 1024;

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

// "PATH: " before an error of a file the station reads; a parse error's "line N: what" becomes
// "PATH:N: what", as compilers name a line.
Error InFile(const std::string& path, const Error& error) {
    const std::string& why = error.text;
    if (error.code == 0 && why.rfind("line ", 0) == 0) {
        return Error{0, path + ":" + why.substr(5)};
    }
    return Error{error.code, path + ": " + why};
}

Result<std::vector<PortPosition>> ReadPositions(const std::string& path) {
    const auto text = ReadWholeFile(path, kMaxPositionsBytes);
    if (!text) {
        return InFile(path, text.error());
    }
    auto positions = ParsePositions(*text);
    if (!positions) {
        return InFile(path, positions.error());
    }
    return positions;
}

// The ports whose latest record in the results log at path failed.
Result<std::vector<std::string>> ReadFailedPorts(const std::string& path) {
    const auto format = ResultsFormatFor(path);
    if (!format) {
        return Error{0, path + ": a results log ends in .csv or .jsonl (or .ndjson, .json)"};
    }
    const auto text = ReadWholeFile(path, kMaxRetryLogBytes);
    if (!text) {
        return InFile(path, text.error());
    }
    auto failed = FailedPorts(*text, *format);
    if (!failed) {
        return InFile(path, failed.error());
    }
    return failed;
}

// "#07" names position 7 as "#7" does; any other text after '#' is taken as written.
std::string PositionKey(const std::string& name) {
    const std::string digits = name.substr(1);
    if (digits.empty() || digits.size() > 4 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return name;
    }
    const int position = std::stoi(digits);
    return position == 0 ? name : FailureKey({}, position);
}

class Session {
  public:
    Session(const StationRequest& request, StationFrontEnd& frontEnd) : request_(request), front_(frontEnd) {}

    StationEnd Go() {
        if (!request_.clearFailures.empty()) {
            return {ClearFailures()};
        }
        if (const auto refused = CheckOptions()) {
            return {*refused};
        }
        if (const auto refused = Prepare()) {
            return {*refused};
        }
        if (request_.check) {
            return {Ready()};
        }
        if (nothingToRetry_) {
            return {StationExit::Ok};
        }
        return Run();
    }

  private:
    StationExit Usage(const std::string& text) {
        // The text may quote a recipe's line or a name the user gave: no control byte reaches the terminal.
        front_.Err("ostrel: " + EscapeControls(text));
        return StationExit::Usage;
    }

    // The options that go together, and the ports of --retry-failed.
    std::optional<StationExit> CheckOptions() {
        if (request_.recipe.empty()) {
            return Usage("station needs a RECIPE (see 'ostrel station --example')");
        }
        if (!request_.retryFailed.empty()) {
            if (request_.watch) {
                return Usage("--retry-failed runs the failed readers once; it does not go with --watch");
            }
            if (request_.all || !request_.ports.empty()) {
                return Usage("--retry-failed takes its ports from " + request_.retryFailed +
                             "; give neither --ports nor --all");
            }
            auto failed = ReadFailedPorts(request_.retryFailed);
            if (!failed) {
                return Usage("--retry-failed " + failed.error().text);
            }
            ports_ = std::move(*failed);
            nothingToRetry_ = ports_.empty();
            if (nothingToRetry_ && !request_.check) {
                front_.Out("No reader's latest record in " + request_.retryFailed +
                           " failed: nothing to retry");
            }
        } else if (!request_.check && request_.all == !request_.ports.empty()) {
            return Usage("station needs either --ports A,B,... or --all");
        } else {
            ports_ = request_.ports;
        }
        return CheckPortNames();
    }

    // A port named twice, by one name or by two that lead to one device, would be run twice at once.
    std::optional<StationExit> CheckPortNames() {
        const std::set<std::string> distinct(request_.ports.begin(), request_.ports.end());
        if (distinct.size() != request_.ports.size()) {
            return Usage("--ports names a port twice");
        }
        if (const auto same = FindSamePort(request_.ports)) {
            return Usage("--ports names one reader twice: " + same->first + " and " + same->second +
                         " are the same device");
        }
        return std::nullopt;
    }

    // Everything checked before any reader is touched: the recipe, the positions, the results log and
    // the traffic log folder.
    std::optional<StationExit> Prepare() {
        if (!request_.results.empty()) {
            if (const auto address = ParseStoreAddress(request_.results); !address) {
                return Usage("--results " + address.error().text);
            }
        }
        auto recipe = PrepareRecipe(request_.recipe);
        if (!recipe) {
            return Usage("bad recipe " + recipe.error().text);
        }
        recipe_ = std::make_unique<PreparedRecipe>(std::move(*recipe));
        // Each named port is checked against the recipe here, so that none fails half-way through a run.
        for (const auto& port : ports_) {
            if (const Status fits = CheckRecipePort(*recipe_, port, LineBaud()); !fits) {
                return Usage(fits.error().text);
            }
        }
        if (!request_.positions.empty()) {
            auto read = ReadPositions(request_.positions);
            if (!read) {
                return Usage("bad positions file " + read.error().text);
            }
            positions_ = std::move(*read);
        }
        if (recipe_->maxFailures > 0) {
            failures_ = std::make_unique<FailureLog>(FailureLogPath(), StationName());
            if (const Status usable = failures_->Check(); !usable) {
                return Usage("cannot keep the failure counts in " + failures_->Path() + ": " +
                             usable.error().text);
            }
            options_.failures = failures_.get();
            options_.maxFailures = recipe_->maxFailures;
        }
        // The store is opened (a log locked and written to) before any reader is touched: a store that
        // cannot take records must not let readers be changed unrecorded.
        if (const auto refused = OpenStore()) {
            return refused;
        }
        if (!request_.logFolder.empty()) {
            if (const Status writable = CheckWritableFolder(request_.logFolder); !writable) {
                return Usage("--log for station names a folder that can be written: " + request_.logFolder +
                             ": " + writable.error().text);
            }
            options_.trafficFolder = request_.logFolder;
        }
        return std::nullopt;
    }

    // The results store and its spool, and the {counter} fields tied to it.
    std::optional<StationExit> OpenStore() {
        const StoreNote out = [this](const std::string& line) { front_.Out(line); };
        const StoreNote err = [this](const std::string& line) { front_.Err(line); };
        auto store =
            OpenStationStore(request_.results, request_.spool.empty() ? DefaultSpoolPath() : request_.spool,
                             request_.check, out, err);
        if (!store) {
            return Usage("cannot use the " + store.error().text);
        }
        store_ = std::move(*store);
        options_.sink = store_.sink.get();
        options_.run.runId = NewRunId();
        if (const Status tied = TieCounters(*recipe_, store_, request_.counterStart, options_.run); !tied) {
            return Usage("bad recipe " + tied.error().text);
        }
        return std::nullopt;
    }

    void WriteRun(const std::string& ended, uint64_t passed, uint64_t failed) {
        WriteRunRecord(store_, options_.run, *recipe_, ports_, ended, passed, failed,
                       [this](const std::string& line) { front_.Err(line); });
    }

    StationExit Ready() {
        std::string line =
            "Recipe " + request_.recipe + " is ready: " + std::to_string(recipe_->steps.size()) + " steps";
        if (store_.store) {
            line += "; records go to " + store_.store->Shown();
        }
        if (failures_) {
            line += "; a position is locked after " + std::to_string(recipe_->maxFailures) +
                    " failed runs in a row (counts in " + failures_->Path() + ")";
        }
        front_.Out(line);
        return StationExit::Ok;
    }

    std::string FailureLogPath() const {
        return request_.failureLog.empty() ? DefaultFailureLogPath() : request_.failureLog;
    }

    std::string StationName() const { return request_.station.empty() ? HostName() : request_.station; }

    // --clear-failures: each named port's (or position's) failed runs in a row cleared, so that its
    // position takes readers again. Runs nothing.
    StationExit ClearFailures() {
        if (!request_.recipe.empty() || !request_.ports.empty() || request_.all || request_.watch ||
            !request_.retryFailed.empty()) {
            return Usage("--clear-failures clears the counts and runs nothing: give it no RECIPE, --ports, "
                         "--all, --watch or --retry-failed");
        }
        if (!request_.positions.empty()) {
            auto read = ReadPositions(request_.positions);
            if (!read) {
                return Usage("bad positions file " + read.error().text);
            }
            positions_ = std::move(*read);
        }
        const FailureLog log(FailureLogPath(), StationName());
        for (const auto& name : request_.clearFailures) {
            const std::string key = name.rfind('#', 0) == 0
                                        ? PositionKey(name)
                                        : FailureKey(name, DescribePort(name, positions_).position);
            const auto cleared = log.Clear(key);
            if (!cleared) {
                front_.Err("ostrel: cannot clear the failure count of " + EscapeControls(key) + " in " +
                           log.Path() + ": " + cleared.error().text);
                return StationExit::Failed;
            }
            const std::string shown =
                key == name ? EscapeControls(key) : key + " (" + EscapeControls(name) + ")";
            front_.Out(*cleared == 0
                           ? shown + ": no failures to clear"
                           : shown + ": cleared after " + std::to_string(*cleared) + " failed runs in a row");
        }
        return StationExit::Ok;
    }

    // The readers' line rate: the option's, else the recipe's, else the default line's.
    uint32_t LineBaud() const {
        if (request_.baud != 0) {
            return request_.baud;
        }
        return recipe_->applicationBaud != 0 ? recipe_->applicationBaud : ComSettings{}.BaudRate;
    }

    void FillRunSettings() {
        RunSettings& run = options_.run;
        run.host = HostName();
        run.station = request_.station.empty() ? run.host : request_.station;
        run.operatorName = request_.operatorName.empty() ? recipe_->operatorName : request_.operatorName;
        run.lot = request_.lot.empty() ? recipe_->lot : request_.lot;
        run.toolVersion = request_.toolVersion;
        run.applicationBaud = LineBaud();
        options_.jobs = request_.jobs;
        if (request_.printTraffic) {
            options_.printTraffic = [this](const std::string& port, TrafficDirection direction,
                                           std::string_view text) { front_.Traffic(port, direction, text); };
        }
    }

    StationEnd Run() {
        if (request_.all && ports_.empty() && request_.retryFailed.empty()) {
            ports_ = ReaderPorts();
        }
        if (ports_.empty() && !request_.watch) {
            return {Usage("--all found no USB or virtual port (see 'ostrel ports --long')")};
        }
        FillRunSettings();
        // Written before any reader is touched, so that a run killed on the way is still seen.
        WriteRun("running", 0, 0);
        auto engine = std::make_unique<StationEngine>(*recipe_, options_);
        if (request_.watch) {
            if (!WatchPorts(*engine)) {
                return {StationExit::Failed};
            }
        } else {
            for (const auto& port : ports_) {
                engine->Add(DescribePort(port, positions_));
            }
        }
        if (WaitForEnd(*engine)) {
            // The program ends now; the readers' threads are not waited for (their records are written).
            [[maybe_unused]] StationEngine* left = engine.release();
            return {Summary(left->Snapshot()), true};
        }
        return {Summary(engine->Snapshot())};
    }

    // Watch mode: runs the recipe on every reader as it is plugged in, until a stop request; false when
    // the ports cannot be watched.
    bool WatchPorts(StationEngine& engine) {
        auto watch = PortWatch::Open();
        if (!watch) {
            front_.Err("ostrel: cannot watch for readers: " + watch.error().text);
            return false;
        }
        front_.Err(std::string("Watching for readers") +
                   (watch->WatchesUsb() ? " (USB hotplug" : " (no USB hotplug events") +
                   (watch->WatchesVirtual() ? ", virtual ports)" : ")") + "; Ctrl-C ends.");
        PlugTracker tracker;
        while (front_.StopRequests() == 0) {
            const auto present = request_.all ? ReaderPorts() : PresentPorts(ports_);
            for (const auto& port : tracker.Plugged(present, BusyPorts(engine.Snapshot()))) {
                engine.Add(DescribePort(port, positions_));
            }
            front_.Show(engine.Snapshot(), recipe_->steps.size());
            watch->Wait(kStationRedrawMs);
        }
        return true;
    }

    // Shows the readers until every run has ended; a first stop request asks every run to end at its
    // next safe point, a second one records what is known of the runs still going and gives up waiting
    // for them. True when the second one came.
    bool WaitForEnd(StationEngine& engine) {
        unsigned stops = 0;
        while (!engine.WaitFor(kStationRedrawMs)) {
            const unsigned now = front_.StopRequests();
            if (now >= 1 && stops == 0) {
                front_.Err("Stopping: every reader ends after its current step; finished results are kept. "
                           "Ctrl-C again ends at once.");
                engine.Stop();
            }
            if (now >= 2) {
                front_.Err("Ending at once: the readers still running are recorded as they stand.");
                engine.Abandon();
                front_.Show(engine.Snapshot(), recipe_->steps.size());
                return true;
            }
            stops = now;
            front_.Show(engine.Snapshot(), recipe_->steps.size());
        }
        front_.Show(engine.Snapshot(), recipe_->steps.size());
        return false;
    }

    // The closing lines and the exit status.
    StationExit Summary(const std::vector<ReaderView>& views);

    const StationRequest& request_;
    StationFrontEnd& front_;
    StationOptions options_;
    std::unique_ptr<PreparedRecipe> recipe_;
    std::vector<PortPosition> positions_;
    std::vector<std::string> ports_;
    StationStore store_;
    std::unique_ptr<FailureLog> failures_;
    bool nothingToRetry_ = false;
};

StationExit Session::Summary(const std::vector<ReaderView>& views) {
    size_t passed = 0;
    bool logFailed = false;
    bool spooled = false;
    for (const auto& view : views) {
        passed += view.phase == ReaderView::Phase::Passed ? 1 : 0;
        spooled = spooled || view.spooled;
        logFailed = logFailed || (!view.logError.empty() && !view.spooled);
    }
    // Records that waited in the spool while the store was away go in now if it is back, so that a
    // short outage needs no push by hand; the store keeps a record pushed twice once.
    if (spooled && store_.store && store_.sink) {
        const auto pushed = store_.sink->Push();
        if (pushed && pushed->records + pushed->runs > 0) {
            front_.Out("Pushed " + std::to_string(pushed->records) + " spooled records into " +
                       store_.store->Shown());
        }
        logFailed = logFailed || !pushed || pushed->left > 0;
    }
    // A port's latest run decides whether its job is done (under --watch a port has many runs).
    std::vector<std::string> unfinished;
    for (const auto& view : LatestPerPort(views)) {
        if (view.phase != ReaderView::Phase::Passed) {
            unfinished.push_back(view.reader.port);
        }
    }
    // The display cuts lines at the terminal's edge: the whole reasons come once more at the end.
    for (const auto& line : FailureLines(views)) {
        front_.Prose(line);
    }
    if (request_.watch) {
        front_.Out(std::to_string(passed) + " of " + std::to_string(views.size()) + " runs passed on " +
                   std::to_string(PortCount(views)) + " ports");
    } else {
        front_.Out(std::to_string(passed) + " of " + std::to_string(views.size()) + " readers passed");
    }
    if (front_.StopRequests() > 0 && !unfinished.empty()) {
        front_.Out("To finish the job: " + FinishCommand(request_, unfinished));
    }
    std::vector<std::string> locked;
    for (const auto& view : LatestPerPort(views)) {
        if (view.locked) {
            locked.push_back(view.reader.port);
        }
    }
    if (!locked.empty()) {
        // The command on a line of its own, whole, to be copied.
        front_.Prose("Locked by their failures in a row; to unlock them, run:");
        front_.Out("  " + ClearCommand(request_, locked));
    }
    if (logFailed) {
        front_.Err("ostrel: some records could not be written to " +
                   (request_.results.empty()
                        ? std::string("the traffic logs")
                        : MaskPassword(request_.results) +
                              " (those kept in the spool go in with 'ostrel results push')"));
    }
    WriteRun(front_.StopRequests() > 0 ? "stopped" : "finished", passed, views.size() - passed);
    return passed == views.size() && !logFailed ? StationExit::Ok : StationExit::Failed;
}

} // namespace

StationEnd RunStationSession(const StationRequest& request, StationFrontEnd& frontEnd) {
    Session session(request, frontEnd);
    return session.Go();
}

} // namespace ostrel
