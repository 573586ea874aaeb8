#include "app/traffic_log.h"

#include "base/messages.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrel {

namespace {

// A new log file is readable by others, as any log a user writes.
constexpr mode_t kLogFileMode = 0644;

Error PathError(const std::string& path, int code) {
    return Error{code, path + ": " + std::strerror(code)};
}

// Writes all of text; the errno of the write that failed, or 0.
int WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return n < 0 ? errno : EIO;
        }
        done += static_cast<size_t>(n);
    }
    return 0;
}

} // namespace

TrafficLog::~TrafficLog() {
    Stop();
}

Status TrafficLog::Start(const std::string& path) {
    Stop();
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, kLogFileMode);
    if (fd < 0) {
        return PathError(path, errno);
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return Error{EINVAL, path + ": " + kMsgTrafficLogNotAFile};
    }
    {
        std::lock_guard lock(mutex_);
        queue_.clear();
        queuedBytes_ = 0;
        overflowed_ = false;
        running_ = true;
        path_ = path;
    }
    writer_.Start([this, fd](std::stop_token stop) { WriterLoop(stop, fd); });
    return {};
}

void TrafficLog::Stop() {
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
    if (!running_ || overflowed_) {
        return;
    }
    std::string line = TrafficLogLine(direction, text, clock_());
    if (queuedBytes_ + line.size() > kTrafficQueueLimitBytes) {
        overflowed_ = true; // the writer reports it and stops the log
    } else {
        queuedBytes_ += line.size();
        queue_.push_back(std::move(line));
    }
    lock.unlock();
    wake_.notify_one();
}

void TrafficLog::WriterLoop(std::stop_token stop, int fd) {
    for (;;) {
        std::deque<std::string> batch;
        bool overflowed = false;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, stop, [this] { return !queue_.empty() || overflowed_; });
            batch.swap(queue_);
            queuedBytes_ = 0;
            overflowed = overflowed_;
        }
        std::string text;
        for (const std::string& line : batch) {
            text += line;
        }
        // What was queued is written even when a stop was asked for: the file ends complete.
        if (const int code = WriteAll(fd, text); code != 0) {
            ::close(fd);
            Fail(PathError(Path(), code));
            return;
        }
        if (overflowed) {
            ::close(fd);
            Fail(Error{0, Path() + ": " + kMsgTrafficLogBehind});
            return;
        }
        if (stop.stop_requested()) {
            std::lock_guard lock(mutex_);
            if (queue_.empty()) {
                break;
            }
        }
    }
    if (::close(fd) != 0) {
        Fail(PathError(Path(), errno));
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
        report = onFailure_;
    }
    if (report) {
        report(error);
    }
}

} // namespace ostrel
