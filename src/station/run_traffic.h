// One reader's traffic in a station run: every command line sent and every line received, with the
// update's stages as notes, into a log file of its own (named by the run id and the port, in the folder
// `--log` names) and, for -v, to a callback that prints it with the port in front. Lines come from the
// run's thread and its receive thread; each goes out whole. The file is written by the program's one
// traffic-log writer (TrafficLog), which checks every write: a log that lost lines says why at its close.
#pragma once

#include "app/traffic_log.h"
#include "base/result.h"
#include "serial/line_sink.h"
#include "serial/traffic_format.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

// Prints one traffic line of a reader (for -v); port is the reader's port.
using TrafficPrinter = std::function<void(const std::string& port, TrafficDirection, std::string_view text)>;

// The log file's name for a run on port: "RUNID-PORT.log", the port's characters other than letters,
// digits, '.', '-' and '_' made '_' (a device path "/dev/ttyUSB0" gives "_dev_ttyUSB0").
std::string TrafficLogName(const std::string& runId, const std::string& port);

class RunTraffic : public LineSink {
  public:
    // port names the reader in printed lines; printer may be empty.
    RunTraffic(std::string port, TrafficPrinter printer)
        : port_(std::move(port)), printer_(std::move(printer)) {}
    ~RunTraffic() override = default;
    RunTraffic(const RunTraffic&) = delete;
    RunTraffic& operator=(const RunTraffic&) = delete;

    // Appends to folder/TrafficLogName(runId, port) from now on. Fails with the system's reason.
    Status OpenLog(const std::string& folder, const std::string& runId);
    // Writes out what is queued and closes the log; the first failure to write it (a full disk), with
    // the file and the system's reason; fine without a log.
    Status CloseLog();
    // Whether anything is written or printed at all.
    bool Active() const { return logging_ || printer_ != nullptr; }

    void Sent(std::string_view command) { Write(TrafficDirection::Sent, command); }
    void Note(std::string_view text) { Write(TrafficDirection::Note, text); }
    void OnLineCompleted(const std::string& line) override { Write(TrafficDirection::Received, line); }
    void OnPortLost(const std::string& reason) override { Note(reason); }

  private:
    void Write(TrafficDirection direction, std::string_view text);

    std::string port_;
    TrafficPrinter printer_;
    std::mutex mutex_;
    std::atomic<bool> logging_{false};
    std::optional<Error> logFailure_; // under mutex_
    TrafficLog log_;
};

} // namespace ostrel
