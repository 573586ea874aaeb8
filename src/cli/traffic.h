// The traffic of one `ostrel` run: with -v each command line sent and each line received on stderr,
// and with --log FILE both appended to FILE with their timestamps, in the form the window's traffic log
// writes too (serial/traffic_format.h). Sends and receptions come from different threads; each line
// goes out whole.
#pragma once

#include "base/result.h"
#include "serial/line_sink.h"
#include "serial/traffic_format.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

namespace ostrel::cli {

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
    // What happens meanwhile without a line of its own (a firmware update's stages), as "-- text".
    void Note(std::string_view text);

  private:
    void Write(TrafficDirection direction, std::string_view text);

    std::mutex mutex_;
    bool verbose_ = false;
    std::FILE* log_ = nullptr;
};

} // namespace ostrel::cli
