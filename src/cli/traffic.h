// The traffic of one `ostrel` run: with -v each command line sent and each line received on stderr,
// and with --log FILE both appended to FILE with their timestamps, in the form the window's traffic log
// writes too (serial/traffic_format.h). Sends and receptions come from different threads; each line
// goes out whole (stderr through the one writer, OutputLines). A log that cannot be written is said on
// stderr when it first fails and kept: the audit trail a run lost makes its exit status 1.
#pragma once

#include "base/result.h"
#include "serial/line_sink.h"
#include "serial/traffic_format.h"

#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel::cli {

// The step of the error a traffic log that cannot be written gives.
inline constexpr const char* kStepWriteLog = "write log";

class Traffic : public LineSink {
  public:
    ~Traffic() override;
    void SetVerbose(bool on) { verbose_ = on; }
    // Opens path for appending. Fails with the system's error.
    Status OpenLog(const std::string& path);

    // A command line about to be sent (its CR and what follows are not shown). Call before sending,
    // so that its reply never comes out first.
    void Sent(std::string_view command);
    void OnLineCompleted(const std::string& line) override;
    void OnPortLost(const std::string& reason) override { Note(reason); }
    // Writes out what the log still buffers and gives the first failure to write it (step
    // kStepWriteLog, subject the path); fine without a log and when every line went out.
    Status LogStatus();
    // What happens meanwhile without a line of its own (a firmware update's stages), as "-- text".
    void Note(std::string_view text);

  private:
    void Write(TrafficDirection direction, std::string_view text);
    // Keeps the first failure and says it on stderr. Called with the lock held.
    void LogFailed(int code);

    std::mutex mutex_;
    bool verbose_ = false;
    std::FILE* log_ = nullptr;
    std::string logPath_;
    std::optional<Error> logFailure_;
};

} // namespace ostrel::cli
