#include "station/run_traffic.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace ostrel {

std::string TrafficLogName(const std::string& runId, const std::string& port) {
    std::string name = runId + "-" + port;
    for (char& c : name) {
        const bool plain = std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
        c = plain ? c : '_';
    }
    return name + ".log";
}

RunTraffic::~RunTraffic() {
    if (log_ != nullptr) {
        std::fclose(log_);
    }
}

Status RunTraffic::OpenLog(const std::string& folder, const std::string& runId) {
    const std::string path = folder + "/" + TrafficLogName(runId, port_);
    std::FILE* file = std::fopen(path.c_str(), "a");
    if (file == nullptr) {
        const int error = errno;
        return Error{error, path + ": " + std::strerror(error)};
    }
    std::lock_guard lock(mutex_);
    log_ = file;
    return {};
}

void RunTraffic::Write(TrafficDirection direction, std::string_view text) {
    if (!Active()) {
        return;
    }
    const auto now = std::chrono::system_clock::now();
    std::lock_guard lock(mutex_);
    if (printer_) {
        printer_(port_, direction, text);
    }
    if (log_ != nullptr) {
        const std::string stamped = TrafficLogLine(direction, text, now);
        std::fwrite(stamped.data(), 1, stamped.size(), log_);
        std::fflush(log_);
    }
}

} // namespace ostrel
