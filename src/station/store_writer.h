// The one thread that talks to a station's results store. A reader's record, the run record and a
// {counter} draw are handed to it as jobs and waited for with a bound, never under the engine's lock: a
// server that stops answering (a network that drops its packets without a reset) holds this thread only,
// and whoever waits gets a time-out after the bound and keeps the record in the spool instead. The queue
// is bounded too; while a call is overdue, new jobs are refused at once rather than queued behind it.
#pragma once

#include "base/result.h"
#include "base/worker_thread.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace ostrel {

// How long a store call may take before its caller gives up on it, and how many may wait.
inline constexpr int kStoreCallMs = 20000; // above libpq's 10 s connect time-out: a reconnect fits
inline constexpr size_t kStoreQueueLength = 256;
inline constexpr int kStoreStopMs = 3000; // after a stop request, no wait for the store outlasts this

struct StoreBounds {
    int callMs = kStoreCallMs;
    size_t queueLength = kStoreQueueLength;
    int stopMs = kStoreStopMs;
};

class StoreWriter {
  public:
    explicit StoreWriter(StoreBounds bounds = {});
    ~StoreWriter() { (void)Close(); } // whether the thread was left running is Close's to say
    // Ends the thread: joins it, or, when its call does not end within its bound (or graceMs, when that
    // is longer), leaves it running in the store's wait so that the program can end; true then, and the
    // store must be left alive too.
    bool Close(int graceMs = 0);
    StoreWriter(const StoreWriter&) = delete;
    StoreWriter& operator=(const StoreWriter&) = delete;

    // Runs job on the writer's thread and waits for it up to the bound. The job owns what it uses: it may
    // run (or go on) after Call gave up on it. Returns the job's status, or ETIMEDOUT with the reason when
    // the bound passed, the writer is stalled (a call overdue), the queue is full, or Hurry was called.
    Status Call(std::function<Status()> job);
    // A stop request: every wait, those going on and those to come, ends within the stop bound (counted
    // from now for those going on).
    void Stopping();
    // Every wait ends now and every later Call fails at once (a second stop request).
    void Hurry();
    // Whether a call has run past its bound and not returned.
    bool Stalled() const;
    const StoreBounds& Bounds() const { return bounds_; }

  private:
    using Clock = std::chrono::steady_clock;
    struct Job {
        std::function<Status()> run;
        bool done = false;
        Status result;
    };
    // What the thread shares with Call; kept alive by the thread when the writer leaves it running.
    struct Shared {
        std::mutex mutex;
        std::condition_variable changed;
        std::deque<std::shared_ptr<Job>> queue;
        bool busy = false;
        Clock::time_point busySince;
        std::optional<Clock::time_point> stopAt; // when Stopping was called
        bool hurry = false;
        bool quit = false;
    };
    static void Serve(const std::shared_ptr<Shared>& shared, const std::stop_token& stop);
    bool StalledLocked() const;
    // When a wait for a call started at from ends.
    Clock::time_point DeadlineLocked(Clock::time_point from) const;
    Error TimedOut() const; // under the lock

    StoreBounds bounds_;
    std::shared_ptr<Shared> shared_;
    std::unique_ptr<WorkerThread> thread_; // null once closed
    bool left_ = false;                    // Close left the thread running
};

} // namespace ostrel
