// The window's traffic log: while it runs, every command sent and every line received is appended to
// a file the user chose, one line each with a millisecond timestamp, in the form `ostrel --log` writes
// (serial/traffic_format.h). The receive thread only queues its line; a writer thread of the log's own
// does the file I/O, so a slow or failing disk never holds up the receive path. A write that fails
// stops the log and reports why.
#pragma once

#include "base/result.h"
#include "base/worker_thread.h"
#include "platform/append_file.h"
#include "serial/line_sink.h"
#include "serial/traffic_format.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace ostrel {

// Lines waiting for the writer are bounded: beyond this many bytes the disk is not keeping up, and the
// log stops rather than grow without end or hold up the receive thread.
inline constexpr size_t kTrafficQueueLimitBytes = 1024 * 1024;

class TrafficLog : public LineSink {
  public:
    TrafficLog() = default;
    TrafficLog(const TrafficLog&) = delete;
    TrafficLog& operator=(const TrafficLog&) = delete;
    // Stops a running log (queued lines are written first).
    ~TrafficLog() override;

    // Opens path for appending (created when missing) and starts the log; a running log is stopped
    // first. Fails with the system's error (the path in its text), or EINVAL for a path that is not a
    // regular file; no log runs then.
    Status Start(const std::string& path);
    // Ends the log: the lines queued so far are written and the file is closed. Nothing happens when
    // no log runs.
    void Stop();
    bool Running() const;
    // The file of the running log; empty when none runs.
    std::string Path() const;

    // A command line about to be sent (shown up to its CR). Call before sending, so that its reply never
    // comes first in the file.
    void Sent(std::string_view command);
    void OnLineCompleted(const std::string& line) override;
    void OnPortLost(const std::string& reason) override { Note(reason); }
    // A note on what happens meanwhile without a line of its own (a firmware update's stages).
    void Note(std::string_view text);

    // Called once, on the writer thread, when the log stopped itself: a write failed or the writer fell
    // kTrafficQueueLimitBytes behind. The file has been closed. May be set at any time.
    void SetFailureCallback(std::function<void(const Error&)> callback);
    // Replaces the clock the timestamps come from (tests).
    void SetClock(std::function<std::chrono::system_clock::time_point()> clock);

  private:
    void Queue(TrafficDirection direction, std::string_view text);
    void WriterLoop(std::stop_token stop);
    void Fail(const Error& error); // on the writer thread

    mutable std::mutex mutex_;
    std::condition_variable wake_; // a queued line, an overflow, or the stop (the writer's wake function)
    std::deque<std::string> queue_;
    size_t queuedBytes_ = 0;
    bool running_ = false;
    bool overflowed_ = false;
    std::string path_;
    std::function<void(const Error&)> onFailure_;
    std::function<std::chrono::system_clock::time_point()> clock_ = [] {
        return std::chrono::system_clock::now();
    };
    AppendFile file_; // used by the writer thread alone while it runs
    WorkerThread writer_;
};

} // namespace ostrel
