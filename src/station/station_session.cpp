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
#include "station/station_inputs.h"
#include "station/station_ports.h"
#include "station/station_store.h"
#include "station/station_texts.h"
#include "station/station_views.h"
#include "station/store_address.h"
#include "station/store_identity.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

namespace ostrel {
namespace {

// How often the display is redrawn while readers run.
constexpr int kStationRedrawMs = 200;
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
            auto failed = ReadFailedReaders(request_.retryFailed);
            if (!failed) {
                return Usage("--retry-failed " + failed.error().text);
            }
            RetryPlan plan = PlanRetry(*failed);
            for (const auto& note : plan.notes) {
                front_.Err("ostrel: " + EscapeControls(note));
            }
            ports_ = std::move(plan.ports);
            nothingToRetry_ = ports_.empty();
            if (nothingToRetry_ && !request_.check) {
                front_.Out(failed->empty() ? "No reader's latest record in " + request_.retryFailed +
                                                 " failed: nothing to retry"
                                           : std::string("None of the failed readers is there now: nothing "
                                                         "to retry"));
            }
        } else if (!request_.check && request_.all == !request_.ports.empty()) {
            return Usage("station needs either --ports A,B,... or --all");
        } else {
            // The named ports are parsed here, once: everything after works on their addresses.
            for (const auto& name : request_.ports) {
                auto address = ParseStationPort(name);
                if (!address) {
                    return Usage(address.error().text);
                }
                ports_.push_back(std::move(*address));
            }
        }
        return CheckPortNames();
    }

    // A port named twice, by one name or by two that lead to one device, would be run twice at once.
    std::optional<StationExit> CheckPortNames() {
        const std::set<std::string> distinct(request_.ports.begin(), request_.ports.end());
        if (distinct.size() != request_.ports.size()) {
            return Usage("--ports names a port twice");
        }
        if (const auto same = FindSamePort(ports_)) {
            return Usage("--ports names one reader twice: " + same->first + " and " + same->second +
                         " are the same device");
        }
        return std::nullopt;
    }

    // Everything checked before any reader is touched: the recipe, the positions, the results log and
    // the traffic log folder.
    std::optional<StationExit> Prepare() {
        if (!request_.results.empty()) {
            const auto address = ParseStoreAddress(request_.results);
            if (!address) {
                return Usage("--results " + address.error().text);
            }
            // A spool that is the store (or one of its files) would take its own records back when it is
            // pushed: refused before any reader is touched.
            if (IsFileOfStore(SpoolPath(), *address)) {
                return Usage("--spool " + SpoolPath() + " is the store " + address->shown +
                             " itself; the spool must be another file");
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
            OpenStationStore(request_.results, SpoolPath(), request_.check, out, err, request_.bounds);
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
        WriteRunRecord(store_, options_.run, *recipe_, PortTexts(ports_), ended, passed, failed,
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
            std::string key;
            if (name.rfind('#', 0) == 0) {
                key = PositionKey(name);
            } else {
                const auto port = ParseStationPort(name);
                if (!port) {
                    return Usage(port.error().text);
                }
                key = FailureKey(name, DescribePort(*port, positions_).position);
            }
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
            // What they may still reach (the engine, the recipe, the failure counts, the sink and its
            // store) is left alive with them.
            [[maybe_unused]] StationEngine* left = engine.release();
            const StationExit exit = Summary(left->Snapshot());
            [[maybe_unused]] RecordSink* sink = store_.sink.release();
            [[maybe_unused]] ResultsStore* store = store_.store.release();
            [[maybe_unused]] PreparedRecipe* recipe = recipe_.release();
            [[maybe_unused]] FailureLog* failures = failures_.release();
            return {exit, true};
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
            for (const auto& text : tracker.Plugged(PortTexts(present), BusyPorts(engine.Snapshot()))) {
                const auto port = std::find_if(present.begin(), present.end(),
                                               [&](const PortAddress& p) { return p.ProfileText() == text; });
                engine.Add(DescribePort(*port, positions_));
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
    // The closing push of what this run spooled; true when records still wait in the spool.
    bool PushSpooled(size_t spooled);
    std::string SpoolPath() const { return request_.spool.empty() ? DefaultSpoolPath() : request_.spool; }

    const StationRequest& request_;
    StationFrontEnd& front_;
    StationOptions options_;
    std::unique_ptr<PreparedRecipe> recipe_;
    std::vector<PortPosition> positions_;
    std::vector<PortAddress> ports_;
    StationStore store_;
    std::unique_ptr<FailureLog> failures_;
    bool nothingToRetry_ = false;
};

StationExit Session::Summary(const std::vector<ReaderView>& views) {
    size_t passed = 0;
    size_t lost = 0;
    size_t spooled = 0;
    bool logFailed = false; // a traffic log or a failure count, which the reader's line names
    for (const auto& view : views) {
        passed += view.phase == ReaderView::Phase::Passed ? 1 : 0;
        lost += view.recordLost ? 1 : 0;
        spooled += view.spooled ? 1 : 0;
        logFailed = logFailed || (!view.logError.empty() && !view.spooled && !view.recordLost);
    }
    const bool waiting = PushSpooled(spooled);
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
    if (lost > 0) {
        front_.Err("ostrel: " + std::to_string(lost) + (lost == 1 ? " record" : " records") +
                   " could be written neither to " + MaskPassword(request_.results) + " nor to the spool " +
                   SpoolPath() + ": those readers are not passed");
    }
    if (waiting) {
        front_.Err("ostrel: records wait in the spool " + SpoolPath() +
                   "; to send them: " + PushCommand(request_, SpoolPath()));
    }
    if (logFailed) {
        front_.Err("ostrel: some readers' logs could not be written (their lines say which)");
    }
    WriteRun(front_.StopRequests() > 0 ? "stopped" : "finished", passed, views.size() - passed);
    return passed == views.size() && lost == 0 && !waiting && !logFailed ? StationExit::Ok
                                                                         : StationExit::Failed;
}

bool Session::PushSpooled(size_t spooled) {
    // Records that waited in the spool while the store was away go in now if it is back, so that a
    // short outage needs no push by hand; the store keeps a record pushed twice once. A store that has
    // stopped answering is left alone.
    if (spooled == 0 || !store_.store || !store_.sink) {
        return false;
    }
    if (store_.sink->Stalled()) {
        return true;
    }
    const auto pushed = store_.sink->PushBounded();
    if (!pushed) {
        return true;
    }
    for (const auto& line : pushed->rejected) {
        front_.Err("ostrel: " + line);
    }
    if (pushed->records + pushed->runs > 0) {
        front_.Out("Pushed " + std::to_string(pushed->records) + " spooled records into " +
                   store_.store->Shown());
    }
    return pushed->left > 0;
}

} // namespace

StationEnd RunStationSession(const StationRequest& request, StationFrontEnd& frontEnd) {
    Session session(request, frontEnd);
    return session.Go();
}

} // namespace ostrel
