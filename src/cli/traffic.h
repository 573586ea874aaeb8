// The traffic of one `ostrel` run: with -v each command line sent (">> ") and each line received
// ("<< ") on stderr, and with --log FILE both appended to FILE, one line each after a timestamp with
// milliseconds. Sends and receptions come from different threads; each line goes out whole.
#pragma once

#include "base/result.h"
#include "serial/line_sink.h"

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

  private:
    void Write(const char* prefix, std::string_view text);

    std::mutex mutex_;
    bool verbose_ = false;
    std::FILE* log_ = nullptr;
};

// "2026-12-13 05:47:37.123" in UTC for the time now.
std::string TimestampNow();

} // namespace ostrel::cli
