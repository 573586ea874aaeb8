#include "cli/traffic.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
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
    Write(">> ", command.substr(0, command.find('\r')));
}

void Traffic::OnLineCompleted(const std::string& line) {
    Write("<< ", line);
}

void Traffic::Write(const char* prefix, std::string_view text) {
    if (!verbose_ && log_ == nullptr) {
        return;
    }
    const std::string line = prefix + std::string(text) + "\n";
    std::lock_guard lock(mutex_);
    if (verbose_) {
        std::cerr << line << std::flush;
    }
    if (log_ != nullptr) {
        const std::string stamped = TimestampNow() + " " + line;
        std::fwrite(stamped.data(), 1, stamped.size(), log_);
        std::fflush(log_);
    }
}

std::string TimestampNow() {
    const auto now = std::chrono::system_clock::now();
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &utc);
    char out[48];
    std::snprintf(out, sizeof out, "%s.%03d", text, static_cast<int>(ms));
    return out;
}

} // namespace ostrel::cli
