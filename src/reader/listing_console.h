// The console the command line and the station give the reader operations: it keeps every line received since
// the last clear, without the window's receive text limit, so that a database listing of any length is
// collected from the lines as they arrive. It also notes when the last line came, for the quiet-time
// end of a listing, and counts the lines.
#pragma once

#include "reader/operation_console.h"
#include "serial/line_sink.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace ostrel {

class ListingConsole : public LineSink, public OperationConsole {
  public:
    // Adds line with CR LF (the receive text's shape, which the spreadsheet export reads).
    void OnLineCompleted(const std::string& line) override;

    void ClearReceiveText() override;
    std::string ReceiveText() const override;
    bool DisplayPaused() const override { return false; }
    void ShowTransmitted(std::string_view) override {}

    // Lines completed since the last clear.
    uint64_t LinesSinceClear() const;
    // How long (ms) no line has completed, counted from the last completed line or the last clear.
    // The clock is read under the lock the receive thread takes to record a line, so a line that
    // completes meanwhile can never make the difference negative (an unsigned wrap that would end a
    // listing early).
    uint64_t QuietForMs() const;

  private:
    mutable std::mutex mutex_;
    std::string text_;
    uint64_t lines_ = 0;
    uint64_t lastActivity_ = 0;
};

} // namespace ostrel
