#include "cli/traffic.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>

namespace ostrel::cli {

Traffic::~Traffic() {
    if (log_ != nullptr) {
        std::fclose(log_);
    }
}

Status Traffic::OpenLog(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "a");
    if (file == nullptr) {
        const int error = errno;
        return Error{error, path + ": " + std::strerror(error)};
    }
    std::lock_guard lock(mutex_);
    log_ = file;
    return {};
}

void Traffic::Sent(std::string_view command) {
    Write(TrafficDirection::Sent, command);
}

void Traffic::OnLineCompleted(const std::string& line) {
    Write(TrafficDirection::Received, line);
}

void Traffic::Note(std::string_view text) {
    Write(TrafficDirection::Note, text);
}

void Traffic::Write(TrafficDirection direction, std::string_view text) {
    if (!verbose_ && log_ == nullptr) {
        return;
    }
    const auto now = std::chrono::system_clock::now();
    std::lock_guard lock(mutex_);
    if (verbose_) {
        std::cerr << TrafficLine(direction, text) << std::flush;
    }
    if (log_ != nullptr) {
        const std::string stamped = TrafficLogLine(direction, text, now);
        std::fwrite(stamped.data(), 1, stamped.size(), log_);
        std::fflush(log_);
    }
}

} // namespace ostrel::cli
