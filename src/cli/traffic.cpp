/*
 * Writes each traffic line to stderr when verbose and, with a timestamp, to the log that OpenLog
 * opened. The first failed write or flush is kept and said once; after that the log is no longer
 * written. LogStatus flushes and reports the kept failure. One mutex covers the log, its path and
 * the failure.
 */
#include "cli/traffic.h"

#include "cli/output_lines.h"
#include "platform/log_stream.h"

#include <cerrno>
#include <chrono>
#include <cstring>

namespace ostrel::cli {

Traffic::~Traffic() {
    if (log_ != nullptr) {
        std::fclose(log_);
    }
}

Status Traffic::OpenLog(const std::string& path) {
    // Opened without waiting: a FIFO nobody reads must not hold the run before the reader is touched.
    const Result<std::FILE*> opened = OpenLogStream(path);
    if (!opened) {
        return Error{opened.error().code, path + ": " + opened.error().text};
    }
    std::FILE* file = *opened;
    std::lock_guard lock(mutex_);
    log_ = file;
    logPath_ = path;
    return {};
}

void Traffic::Sent(std::string_view command) {
    Write(TrafficDirection::Sent, command);
}

void Traffic::OnLineCompleted(const std::string& line) {
    Write(TrafficDirection::Received, line);
}

Status Traffic::LogStatus() {
    std::lock_guard lock(mutex_);
    if (log_ != nullptr && !logFailure_) {
        // Cleared so that LogFailed sees only the error of this flush; LogFailed turns an errno
        // left at zero into EIO.
        errno = 0;
        if (std::fflush(log_) != 0 || std::ferror(log_)) {
            LogFailed(errno);
        }
    }
    if (logFailure_) {
        return *logFailure_;
    }
    return {};
}

void Traffic::Note(std::string_view text) {
    Write(TrafficDirection::Note, text);
}

void Traffic::Write(TrafficDirection direction, std::string_view text) {
    if (!verbose_ && log_ == nullptr) {
        return;
    }
    // The timestamp is taken before the lock, when the line arrives, not when a busy lock is
    // finally taken.
    const auto now = std::chrono::system_clock::now();
    std::lock_guard lock(mutex_);
    if (verbose_) {
        Output().Err(TrafficLine(direction, text));
    }
    if (log_ != nullptr && !logFailure_) {
        const std::string stamped = TrafficLogLine(direction, text, now);
        errno = 0;
        // Flushed after every line, so the file holds each line as soon as it is written. A short
        // write and a failed flush both count as a failure.
        if (std::fwrite(stamped.data(), 1, stamped.size(), log_) != stamped.size() ||
            std::fflush(log_) != 0) {
            LogFailed(errno);
        }
    }
}

void Traffic::LogFailed(int code) {
    // A failure that sets no errno, such as a short fwrite with errno 0, is reported as EIO.
    const int reason = code != 0 ? code : EIO;
    logFailure_ = InStep(Error(reason, std::strerror(reason)), kStepWriteLog,
                         "Cannot write the traffic log " + logPath_, logPath_);
    ErrLine("ostrel: cannot write the traffic log " + logPath_ + ": " + std::strerror(reason) +
            " (the run goes on; it ends with exit status 1)");
}

} // namespace ostrel::cli
