/*
 * Sends one reader's traffic lines to a printer callback and, once OpenLog succeeds, to a
 * TrafficLog file. Write handles every direction. CloseLog stops the log and reports the first
 * write failure the log's callback recorded.
 */
#include "station/run_traffic.h"

#include <cctype>

namespace ostrel {

// Both the run id and the port are cleaned. For example, run "R1" on "/dev/ttyUSB0" gives
// "R1-_dev_ttyUSB0.log".
std::string TrafficLogName(const std::string& runId, const std::string& port) {
    std::string name = runId + "-" + port;
    for (char& c : name) {
        // The cast to unsigned char keeps isalnum defined for bytes above 127.
        const bool plain = std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_';
        c = plain ? c : '_';
    }
    return name + ".log";
}

Status RunTraffic::OpenLog(const std::string& folder, const std::string& runId) {
    const std::string path = folder + "/" + TrafficLogName(runId, port_);
    // Only the first failure is kept. The mutex guards it because the callback and CloseLog can
    // run on different threads.
    log_.SetFailureCallback([this](const Error& error) {
        std::lock_guard lock(mutex_);
        if (!logFailure_) {
            logFailure_ = error;
        }
    });
    if (Status started = log_.Start(path); !started) {
        return started;
    }
    // logging_ is set only after the log has started, so Write never sends lines to a log that
    // failed to open.
    logging_ = true;
    return {};
}

Status RunTraffic::CloseLog() {
    if (!logging_) {
        return {};
    }
    // Stopping first lets failures from the queued lines reach logFailure_ before it is read.
    log_.Stop(); // the queued lines are written first; a failure comes through the callback
    logging_ = false;
    std::lock_guard lock(mutex_);
    if (logFailure_) {
        return *logFailure_;
    }
    return {};
}

void RunTraffic::Write(TrafficDirection direction, std::string_view text) {
    if (!Active()) {
        return;
    }
    if (printer_) {
        // The mutex keeps lines printed from the run's thread and the receive thread from
        // interleaving.
        std::lock_guard lock(mutex_);
        printer_(port_, direction, text);
    }
    if (!logging_) {
        return;
    }
    switch (direction) {
    case TrafficDirection::Sent:
        log_.Sent(text);
        break;
    case TrafficDirection::Received:
        log_.OnLineCompleted(std::string(text));
        break;
    case TrafficDirection::Note:
        log_.Note(text);
        break;
    }
}

} // namespace ostrel
