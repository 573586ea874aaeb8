#include "station/station_engine.h"

#include "base/messages.h"
#include "platform/ticks.h"
#include "station/results_log.h"

#include <chrono>

namespace ostrel {

StationEngine::StationEngine(const PreparedRecipe& recipe, StationOptions options)
    : recipe_(recipe), options_(std::move(options)) {}

StationEngine::~StationEngine() {
    Stop();
    // The threads are joined before the slots (and the state they write to) go away.
    {
        std::lock_guard lock(mutex_);
        for (auto& slot : slots_) {
            slot.thread.request_stop();
        }
    }
    for (auto& slot : slots_) {
        if (slot.thread.joinable()) {
            slot.thread.join();
        }
    }
}

uint64_t StationEngine::Now() const {
    return GetTickCount64();
}

size_t StationEngine::Add(const ReaderPort& reader) {
    std::lock_guard lock(mutex_);
    // A watch adds readers for hours: the threads of runs that ended are joined, so that threads and
    // their stacks do not pile up. Such a thread has left the lock for good (its end was recorded under
    // it), so the join does not wait on this one.
    for (auto& slot : slots_) {
        const bool ended =
            slot.view.phase == ReaderView::Phase::Passed || slot.view.phase == ReaderView::Phase::Failed;
        if (ended && slot.thread.joinable()) {
            slot.thread.join();
        }
    }
    slots_.emplace_back();
    Slot& slot = slots_.back();
    slot.view.reader = reader;
    const size_t index = slots_.size() - 1;
    slot.thread = std::jthread([this, index](std::stop_token stop) { Serve(index, std::move(stop)); });
    return index;
}

void StationEngine::Stop() {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (auto& slot : slots_) {
        slot.thread.request_stop();
    }
    changed_.notify_all();
}

bool StationEngine::TakeJob(const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] {
        return stop.stop_requested() || stopping_ || options_.jobs == 0 || running_ < options_.jobs;
    });
    if (stop.stop_requested() || stopping_) {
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

void StationEngine::Serve(size_t index, std::stop_token stop) {
    ReaderView* view = nullptr;
    ReaderPort reader;
    {
        std::lock_guard lock(mutex_);
        auto it = slots_.begin();
        std::advance(it, static_cast<std::ptrdiff_t>(index));
        view = &it->view;
        reader = view->reader;
    }
    StationRecord record;
    if (TakeJob(stop)) {
        {
            std::lock_guard lock(mutex_);
            view->phase = ReaderView::Phase::Running;
            view->startedMs = Now();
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
        };
        reports.progress = [this, view](int percent) {
            std::lock_guard lock(mutex_);
            view->percent = percent;
        };
        reports.status = [this, view](const std::string& text) {
            std::lock_guard lock(mutex_);
            view->status = text;
        };
        record = RunRecipe(recipe_, reader, options_.run, reports, stop);
        GiveJob();
    } else {
        // Never started: the reader was not touched, and the log says so.
        record = UntouchedRecord(recipe_, reader, options_.run);
    }
    std::string logError;
    if (options_.sink != nullptr) {
        logError = KeepRecord(*options_.sink, record);
    } else if (!options_.resultsPath.empty()) {
        if (const Status written = AppendRecord(options_.resultsPath, options_.resultsFormat, record);
            !written) {
            logError = written.error().text;
        }
    }
    std::lock_guard lock(mutex_);
    if (!view->logError.empty() && !logError.empty()) {
        logError = view->logError + "; " + logError;
    } else if (logError.empty()) {
        logError = view->logError;
    }
    view->phase = record.passed ? ReaderView::Phase::Passed : ReaderView::Phase::Failed;
    view->reason = record.reason;
    view->left = record.readerLeft;
    view->logError = logError;
    view->elapsedMs = record.durationMs;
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

std::vector<ReaderView> StationEngine::Snapshot() const {
    std::lock_guard lock(mutex_);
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
