#include "station/store_writer.h"

#include "base/left_running.h"

#include <algorithm>
#include <cerrno>
#include <string>

namespace ostrel {

StoreWriter::StoreWriter(StoreBounds bounds)
    : bounds_(bounds), shared_(std::make_shared<Shared>()), thread_(std::make_unique<WorkerThread>()) {
    std::shared_ptr<Shared> shared = shared_;
    thread_->Start([shared](const std::stop_token& stop) { Serve(shared, stop); },
                   [shared] {
                       std::lock_guard lock(shared->mutex);
                       shared->quit = true;
                       shared->changed.notify_all();
                   });
}

bool StoreWriter::Close(int graceMs) {
    if (!thread_) {
        return left_;
    }
    std::unique_lock lock(shared_->mutex);
    shared_->quit = true;
    shared_->queue.clear(); // nobody waits for these any more
    shared_->changed.notify_all();
    // A call still going gets the rest of its bound (none after Hurry); one past it is left to the thread.
    const auto now = Clock::now();
    const auto until = std::max(shared_->hurry ? now : DeadlineLocked(shared_->busySince),
                                now + std::chrono::milliseconds(graceMs));
    shared_->changed.wait_until(lock, until, [this] { return !shared_->busy; });
    if (shared_->busy) {
        lock.unlock();
        // Left running on purpose: its call is stuck in the store's network wait, and joining it would
        // keep the program from ending. It holds its own share of the state, and the owner leaves the
        // store alive for it (StationStore's destructor).
        LeaveRunning(std::move(thread_));
        left_ = true;
        return true;
    }
    lock.unlock();
    thread_->RequestStop();
    thread_->Join();
    thread_.reset();
    return false;
}

StoreWriter::Clock::time_point StoreWriter::DeadlineLocked(Clock::time_point from) const {
    const auto bound = from + std::chrono::milliseconds(bounds_.callMs);
    if (!shared_->stopAt) {
        return bound;
    }
    // After a stop request, a wait (one going on then, or one started since) lasts the stop bound at most.
    return std::min(bound, std::max(from, *shared_->stopAt) + std::chrono::milliseconds(bounds_.stopMs));
}

void StoreWriter::Serve(const std::shared_ptr<Shared>& shared, const std::stop_token& stop) {
    std::unique_lock lock(shared->mutex);
    while (true) {
        shared->changed.wait(lock,
                             [&] { return shared->quit || stop.stop_requested() || !shared->queue.empty(); });
        if (shared->quit || stop.stop_requested()) {
            return;
        }
        const std::shared_ptr<Job> job = shared->queue.front();
        shared->queue.pop_front();
        shared->busy = true;
        shared->busySince = Clock::now();
        lock.unlock();
        Status result = job->run();
        lock.lock();
        job->result = std::move(result);
        job->done = true;
        shared->busy = false;
        shared->changed.notify_all();
    }
}

bool StoreWriter::StalledLocked() const {
    return shared_->busy && Clock::now() >= DeadlineLocked(shared_->busySince);
}

bool StoreWriter::Stalled() const {
    std::lock_guard lock(shared_->mutex);
    return StalledLocked();
}

Error StoreWriter::TimedOut() const {
    if (shared_->stopAt) {
        return Error{ETIMEDOUT, "the results store did not answer within " +
                                    std::to_string((bounds_.stopMs + 999) / 1000) + " s of the stop request"};
    }
    return Error{ETIMEDOUT, "the results store did not answer within " +
                                std::to_string((bounds_.callMs + 999) / 1000) + " s"};
}

void StoreWriter::Stopping() {
    std::lock_guard lock(shared_->mutex);
    if (!shared_->stopAt) {
        shared_->stopAt = Clock::now();
        shared_->changed.notify_all();
    }
}

void StoreWriter::Hurry() {
    std::lock_guard lock(shared_->mutex);
    shared_->hurry = true;
    shared_->changed.notify_all();
}

Status StoreWriter::Call(std::function<Status()> run) {
    auto job = std::make_shared<Job>();
    job->run = std::move(run);
    std::unique_lock lock(shared_->mutex);
    if (shared_->hurry || shared_->quit) {
        return Error{ETIMEDOUT, "the station is ending at once"};
    }
    if (StalledLocked()) {
        return Error{ETIMEDOUT,
                     "the results store has stopped answering (an earlier call is past its bound)"};
    }
    if (shared_->queue.size() >= bounds_.queueLength) {
        return Error{ETIMEDOUT,
                     "the results store is " + std::to_string(shared_->queue.size()) + " calls behind"};
    }
    shared_->queue.push_back(job);
    shared_->changed.notify_all();
    // Re-read at every wake-up: a stop request meanwhile brings the end nearer.
    const auto queued = Clock::now();
    while (!job->done && !shared_->hurry) {
        const auto until = DeadlineLocked(queued);
        if (Clock::now() >= until) {
            break;
        }
        shared_->changed.wait_until(lock, until);
    }
    if (job->done) {
        return job->result;
    }
    // Not started yet: it never will be. Started: its end is no longer waited for.
    auto& queue = shared_->queue;
    queue.erase(std::remove(queue.begin(), queue.end(), job), queue.end());
    return shared_->hurry ? Error{ETIMEDOUT, "the station is ending at once"} : TimedOut();
}

} // namespace ostrel
