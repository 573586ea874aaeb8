/*
 * Appends traffic lines to a file through a writer thread. Queue runs on the callers' threads: it
 * formats each line with its timestamp under the mutex and adds it to a byte-bounded queue.
 * WriterLoop swaps the whole queue out, writes it with one Append and repeats. Start stops any
 * earlier log, opens the file and resets the queue state before starting the writer. Stop asks the
 * writer to stop and joins it, and the writer drains what is left before closing. A failed write,
 * a failed close or an overflow ends in Fail, which marks the log stopped and calls the failure
 * callback outside the lock.
 */
#include "app/traffic_log.h"

#include "base/messages.h"

#include <cerrno>

namespace ostrel {

namespace {

Error PathError(const std::string& path, const Error& why) {
    return Error{why.code, path + ": " + why.text};
}

} // namespace

TrafficLog::~TrafficLog() {
    Stop();
}

Status TrafficLog::Start(const std::string& path) {
    Stop();
    auto file = AppendFile::Open(path);
    if (!file) {
        // EINVAL keeps its code but gets the log's own message in place of the system's text.
        if (file.error().code == EINVAL) {
            return Error{EINVAL, path + ": " + kMsgTrafficLogNotAFile};
        }
        return PathError(path, file.error());
    }
    // The file is in place before the writer starts, and afterwards only the writer touches it.
    file_ = std::move(*file);
    {
        std::lock_guard lock(mutex_);
        // Resetting here drops anything left from an earlier run and clears the overflow, so that
        // Queue takes lines again.
        queue_.clear();
        queuedBytes_ = 0;
        overflowed_ = false;
        running_ = true;
        path_ = path;
    }
    writer_.Start([this](std::stop_token stop) { WriterLoop(stop); },
                  [this] {
                      // Under the lock: the writer looks at its token under it before it waits.
                      std::lock_guard lock(mutex_);
                      wake_.notify_one();
                  });
    return {};
}

void TrafficLog::Stop() {
    // The join comes before taking the lock, because the writer takes mutex_ while it drains;
    // holding it here would block both threads.
    writer_.RequestStop();
    writer_.Join();
    std::lock_guard lock(mutex_);
    running_ = false;
    path_.clear();
}

bool TrafficLog::Running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

std::string TrafficLog::Path() const {
    std::lock_guard lock(mutex_);
    return path_;
}

void TrafficLog::Sent(std::string_view command) {
    Queue(TrafficDirection::Sent, command);
}

void TrafficLog::OnLineCompleted(const std::string& line) {
    Queue(TrafficDirection::Received, line);
}

void TrafficLog::Note(std::string_view text) {
    Queue(TrafficDirection::Note, text);
}

void TrafficLog::SetFailureCallback(std::function<void(const Error&)> callback) {
    std::lock_guard lock(mutex_);
    onFailure_ = std::move(callback);
}

void TrafficLog::SetClock(std::function<std::chrono::system_clock::time_point()> clock) {
    std::lock_guard lock(mutex_);
    clock_ = std::move(clock);
}

void TrafficLog::Queue(TrafficDirection direction, std::string_view text) {
    std::unique_lock lock(mutex_);
    // Once overflowed, no line is taken until the writer has failed the log, and after that
    // running_ is false.
    if (!running_ || overflowed_) {
        return;
    }
    std::string line = TrafficLogLine(direction, text, clock_());
    // Example: with 1,048,500 bytes queued, a 100-byte line would pass 1,048,576, so it is dropped
    // and the overflow is flagged.
    if (queuedBytes_ + line.size() > kTrafficQueueLimitBytes) {
        overflowed_ = true; // the writer reports it and stops the log
    } else {
        queuedBytes_ += line.size();
        queue_.push_back(std::move(line));
    }
    lock.unlock();
    // The notify comes after unlocking, so the writer can take the lock at once.
    wake_.notify_one();
}

void TrafficLog::WriterLoop(std::stop_token stop) {
    for (;;) {
        std::deque<std::string> batch;
        bool overflowed = false;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock,
                       [this, &stop] { return !queue_.empty() || overflowed_ || stop.stop_requested(); });
            // Swapping takes the whole queue in one step, so the lock is held only briefly and
            // Queue can refill an empty queue.
            batch.swap(queue_);
            queuedBytes_ = 0;
            // The overflow flag is read with its batch, and that batch is written before the
            // failure is reported.
            overflowed = overflowed_;
        }
        std::string text;
        for (const std::string& line : batch) {
            text += line;
        }
        // What was queued is written even when a stop was asked for: the file ends complete.
        if (Status written = file_.Append(text); !written) {
            (void)file_.Close(); // the write's failure is the one reported
            Fail(PathError(Path(), written.error()));
            return;
        }
        if (overflowed) {
            (void)file_.Close(); // falling behind is the failure reported
            Fail(Error{0, Path() + ": " + kMsgTrafficLogBehind});
            return;
        }
        // Checking under the lock catches lines queued after the swap, and the loop goes on until
        // they are written too.
        if (stop.stop_requested()) {
            std::lock_guard lock(mutex_);
            if (queue_.empty()) {
                break;
            }
        }
    }
    // Only a normal end reaches here; the failure paths closed the file themselves and returned.
    if (Status closed = file_.Close(); !closed) {
        Fail(PathError(Path(), closed.error()));
    }
}

void TrafficLog::Fail(const Error& error) {
    std::function<void(const Error&)> report;
    {
        std::lock_guard lock(mutex_);
        running_ = false;
        path_.clear();
        queue_.clear();
        queuedBytes_ = 0;
        // A copy of the callback runs after the lock is released, so a callback that calls Running
        // or Path does not block on mutex_.
        report = onFailure_;
    }
    if (report) {
        report(error);
    }
}

} // namespace ostrel
