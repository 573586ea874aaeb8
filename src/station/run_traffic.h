// One reader's traffic in a station run: every command line sent and every line received, with the
// update's stages as notes, into a log file of its own (named by the run id and the port, in the folder
// `--log` names) and, for -v, to a callback that prints it with the port in front. Lines come from the
// run's thread and its receive thread; each goes out whole.
#pragma once

#include "base/result.h"
#include "serial/line_sink.h"
#include "serial/traffic_format.h"

#include <cstdio>
#include <functional>
#include <mutex>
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
    ~RunTraffic() override;
    RunTraffic(const RunTraffic&) = delete;
    RunTraffic& operator=(const RunTraffic&) = delete;

    // Appends to folder/TrafficLogName(runId, port) from now on. Fails with the system's reason.
    Status OpenLog(const std::string& folder, const std::string& runId);
    // Whether anything is written or printed at all.
    bool Active() const { return log_ != nullptr || printer_ != nullptr; }

    void Sent(std::string_view command) { Write(TrafficDirection::Sent, command); }
    void Note(std::string_view text) { Write(TrafficDirection::Note, text); }
    void OnLineCompleted(const std::string& line) override { Write(TrafficDirection::Received, line); }
    void OnPortLost(const std::string& reason) override { Note(reason); }

  private:
    void Write(TrafficDirection direction, std::string_view text);

    std::string port_;
    TrafficPrinter printer_;
    std::mutex mutex_;
    std::FILE* log_ = nullptr;
};

} // namespace ostrel
