#include "station/station_engine.h"

#include "base/messages.h"
#include "station/failure_cause.h"
#include "station/results_log.h"
#include "station/station_texts.h"

#include <algorithm>
#include <chrono>

namespace ostrel {
namespace {

// How long a second stop waits for the runs that were keeping their records when it came (they were
// told to go to the spool at once).
constexpr int kAbandonKeepMs = 2000;

} // namespace

StationEngine::StationEngine(const PreparedRecipe& recipe, StationOptions options)
    : recipe_(recipe), options_(std::move(options)),
      clock_(options_.clock != nullptr ? *options_.clock : SystemStationClock()) {}

StationEngine::~StationEngine() {
    Stop();
    // The threads are joined before the slots (and the state they write to) go away; the lock is not
    // held, as the runs take it to report.
    for (auto& slot : slots_) {
        slot.thread.Join();
    }
}

uint64_t StationEngine::Now() const {
    return clock_.NowMs();
}

size_t StationEngine::Add(const ReaderPort& reader) {
    std::lock_guard lock(mutex_);
    // A watch adds readers for hours: the threads of runs that ended are joined, so that threads and
    // their stacks do not pile up. Such a thread has left the lock for good (its end was recorded under
    // it), so the join does not wait on this one.
    for (auto& slot : slots_) {
        const bool ended =
            slot.view.phase == ReaderView::Phase::Passed || slot.view.phase == ReaderView::Phase::Failed;
        if (ended && !slot.thread.Running()) {
            slot.thread.Join();
        }
    }
    slots_.emplace_back();
    Slot& slot = slots_.back();
    slot.view.reader = reader;
    if (stopping_) {
        slot.stop.Request();
    }
    slot.thread.Start([this, &slot](const std::stop_token&) { Serve(slot); });
    return slots_.size() - 1;
}

void StationEngine::Stop() {
    std::vector<StopRequest*> requests;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        for (auto& slot : slots_) {
            requests.push_back(&slot.stop);
        }
        changed_.notify_all();
    }
    // Outside the lock: a request asks an update to end, and its worker reports under this lock.
    for (StopRequest* request : requests) {
        request->Request();
    }
    // A store that has stopped answering holds the end up by its stop bound at most.
    if (options_.sink != nullptr) {
        options_.sink->Stopping();
    }
}

std::vector<StationRecord> StationEngine::Abandon() {
    Stop();
    if (options_.sink != nullptr) {
        options_.sink->Hurry(); // the records still waiting for the store go to the spool now
    }
    std::vector<std::pair<Slot*, StationRecord>> pending;
    {
        std::lock_guard lock(mutex_);
        for (auto& slot : slots_) {
            if (slot.claimed) {
                continue;
            }
            const ReaderView& view = slot.view;
            StationRecord record = UntouchedRecord(recipe_, view.reader, options_.run);
            if (view.phase == ReaderView::Phase::Running) {
                // A flash that got past its hand-over leaves the reader in its bootloader until the update
                // is run again; anything else is not known without asking the reader.
                const bool flashing =
                    view.step == StepKind::Flash && (view.percent > 0 || !view.status.empty());
                record.readerLeft = flashing ? ReaderState::Bootloader : ReaderState::Unknown;
                record.reason =
                    std::string(StepName(view.step)) + ": " + kMsgStationAbandoned +
                    (view.step == StepKind::Flash ? " at " + std::to_string(view.percent) + " %" : "");
                record.cause = kCauseStopped; // it did not fail: the stop ended it
                record.durationMs = Now() - view.startedMs;
            }
            slot.claimed = true;
            pending.emplace_back(&slot, std::move(record));
        }
    }
    std::vector<StationRecord> written;
    for (auto& [slot, record] : pending) {
        const RecordKept kept = Keep(record);
        std::lock_guard lock(mutex_);
        written.push_back(record);
        Publish(*slot, std::move(record), kept);
    }
    // A run that was keeping its record when the stop came was told to hurry: it ends in a moment, and
    // the program must not end in the middle of its spool line.
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(kAbandonKeepMs), [this] {
        return std::all_of(slots_.begin(), slots_.end(),
                           [](const Slot& slot) { return !slot.claimed || slot.recorded; });
    });
    return written;
}

bool StationEngine::TakeJob(const StopRequest& stop) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return stopping_ || options_.jobs == 0 || running_ < options_.jobs; });
    if (stopping_ || stop.Requested()) {
        return false;
    }
    ++running_;
    return true;
}

void StationEngine::GiveJob() {
    std::lock_guard lock(mutex_);
    --running_;
    changed_.notify_all();
}

StationRecord StationEngine::RunOne(Slot& slot) {
    ReaderView* view = &slot.view;
    ReaderPort reader;
    std::string start;
    {
        // A store knows a record by its run, its port and the second it started: a port's next run (a
        // quick re-plug under --watch) that would start in the second of its last one waits for the next
        // second, or the store would take the two records for one and keep only the first. The second is
        // claimed under the lock, so two runs of a port never share one.
        std::unique_lock lock(mutex_);
        for (int64_t utcMs = clock_.UtcMs();
             UtcSecondText(utcMs) == lastStart_[view->reader.port] && !slot.stop.Requested();
             utcMs = clock_.UtcMs()) {
            const auto untilNext = static_cast<unsigned>(1000 - utcMs % 1000);
            lock.unlock();
            (void)clock_.PauseFor(untilNext, slot.stop); // a stop is seen by the loop's condition
            lock.lock();
        }
        start = UtcSecondText(clock_.UtcMs());
        lastStart_[view->reader.port] = start;
        view->phase = ReaderView::Phase::Running;
        view->startedMs = Now();
        reader = view->reader;
        changed_.notify_all();
    }
    const std::string key = FailureKey(reader.port, reader.position);
    if (auto locked = LockedRecord(slot, key)) {
        locked->time = start;
        GiveJob();
        return *locked;
    }
    RunReports reports;
    RunTraffic traffic(reader.port, options_.printTraffic);
    if (!options_.trafficFolder.empty()) {
        if (const Status opened = traffic.OpenLog(options_.trafficFolder, options_.run.runId); !opened) {
            std::lock_guard lock(mutex_);
            view->logError = "traffic log: " + opened.error().text;
        }
    }
    if (traffic.Active()) {
        reports.traffic = &traffic;
    }
    reports.stepStarted = [this, view](size_t step, StepKind kind) {
        std::lock_guard lock(mutex_);
        view->stepIndex = step;
        view->step = kind;
        view->percent = 0;
        view->status.clear();
        changed_.notify_all();
    };
    reports.progress = [this, view](int percent) {
        std::lock_guard lock(mutex_);
        view->percent = percent;
        changed_.notify_all();
    };
    reports.status = [this, view](const std::string& text) {
        std::lock_guard lock(mutex_);
        view->status = text;
        changed_.notify_all();
    };
    StationRecord record = RunRecipe(recipe_, reader, options_.run, reports, slot.stop, clock_);
    record.time = start; // the second claimed above, a moment before the run took its own
    // A traffic log that lost lines (a full disk) says so with the record: its reader's trace is not whole.
    if (const Status closed = traffic.CloseLog(); !closed) {
        std::lock_guard lock(mutex_);
        view->logError =
            (view->logError.empty() ? "" : view->logError + "; ") + "traffic log: " + closed.error().text;
    }
    // A run a stop cut short says nothing of its position; any other end does.
    if (options_.failures != nullptr && (record.passed || !slot.stop.Requested())) {
        if (const Status noted = options_.failures->Note(key, record.passed); !noted) {
            std::lock_guard lock(mutex_);
            view->logError = (view->logError.empty() ? "" : view->logError + "; ") + kMsgStationCountLost +
                             options_.failures->Path() + ": " + noted.error().text;
        }
    }
    GiveJob();
    return record;
}

std::optional<StationRecord> StationEngine::LockedRecord(Slot& slot, const std::string& key) {
    if (options_.failures == nullptr || options_.maxFailures == 0) {
        return std::nullopt;
    }
    const auto count = options_.failures->Count(key);
    if (!count) {
        // The reader still runs: a count that cannot be read must not stop a line that works.
        std::lock_guard lock(mutex_);
        slot.view.logError =
            std::string(kMsgStationCountLost) + options_.failures->Path() + ": " + count.error().text;
        return std::nullopt;
    }
    if (*count < options_.maxFailures) {
        return std::nullopt;
    }
    StationRecord record = UntouchedRecord(recipe_, slot.view.reader, options_.run);
    record.reason = LockedReason(key, *count, options_.maxFailures);
    record.cause = kCauseLocked;
    std::lock_guard lock(mutex_);
    slot.view.locked = true;
    return record;
}

void StationEngine::Serve(Slot& slot) {
    // Never started: the reader was not touched, and the log says so.
    StationRecord record =
        TakeJob(slot.stop) ? RunOne(slot) : UntouchedRecord(recipe_, slot.view.reader, options_.run);
    {
        std::lock_guard lock(mutex_);
        if (slot.claimed) {
            return; // abandoned: its record was kept with what was known then
        }
        slot.claimed = true;
    }
    // Outside the lock: the other readers and the display go on while this record waits for the store.
    const RecordKept kept = Keep(record);
    std::lock_guard lock(mutex_);
    Publish(slot, std::move(record), kept);
}

RecordKept StationEngine::Keep(const StationRecord& record) {
    if (options_.sink != nullptr) {
        // Committed to the store (or kept in the spool, which the reader's line then says) before the
        // reader is shown as done.
        return KeepRecord(*options_.sink, record);
    }
    if (!options_.resultsPath.empty()) {
        if (const Status written = AppendRecord(options_.resultsPath, options_.resultsFormat, record);
            !written) {
            return {written.error().text, false, true};
        }
    }
    return {};
}

void StationEngine::Publish(Slot& slot, StationRecord record, const RecordKept& kept) {
    ReaderView* view = &slot.view;
    std::string logError = view->logError;
    if (!kept.note.empty()) {
        logError = logError.empty() ? kept.note : logError + "; " + kept.note;
    }
    // A reader whose record is lost is not shown as passed: nothing proves it was done.
    const bool recordLost = kept.lost && record.passed;
    view->phase = record.passed && !recordLost ? ReaderView::Phase::Passed : ReaderView::Phase::Failed;
    view->reason = recordLost ? std::string(kMsgStationRecordLost) : record.reason;
    view->left = record.readerLeft;
    view->spooled = kept.spooled && view->logError.empty();
    view->recordLost = kept.lost;
    view->logError = logError;
    view->elapsedMs = record.durationMs;
    slot.recorded = true;
    records_.push_back(std::move(record));
    ++ended_;
    changed_.notify_all();
}

void StationEngine::Wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return ended_ == slots_.size(); });
}

bool StationEngine::WaitFor(int ms) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return ended_ == slots_.size(); });
}

bool StationEngine::WaitForViews(const std::function<bool(const std::vector<ReaderView>&)>& holds, int ms) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return holds(ViewsLocked()); });
}

std::vector<ReaderView> StationEngine::Snapshot() const {
    std::lock_guard lock(mutex_);
    return ViewsLocked();
}

std::vector<ReaderView> StationEngine::ViewsLocked() const {
    std::vector<ReaderView> views;
    const uint64_t now = Now();
    for (const auto& slot : slots_) {
        views.push_back(slot.view);
        if (slot.view.phase == ReaderView::Phase::Running) {
            views.back().elapsedMs = now - slot.view.startedMs;
        }
    }
    return views;
}

std::vector<StationRecord> StationEngine::Records() const {
    std::lock_guard lock(mutex_);
    return records_;
}

} // namespace ostrel
