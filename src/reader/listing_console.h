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
    // The system tick count (ms) of the last completed line, or of the last clear.
    uint64_t LastActivity() const;

  private:
    mutable std::mutex mutex_;
    std::string text_;
    uint64_t lines_ = 0;
    uint64_t lastActivity_ = 0;
};

} // namespace ostrel
