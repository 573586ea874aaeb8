// The console the command line and the station give the reader operations: it keeps every line received since
// the last clear, without the window's receive text limit, so that a database listing of any length is
// collected from the lines as they arrive. It also ends a listing: a listing has no end mark, so it has
// ended once no line came for a while, and the wait for that is woken by every completed line.
#pragma once

#include "reader/operation_console.h"
#include "serial/line_sink.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>

namespace ostrel {

// What ended a WaitUntilQuiet.
enum class QuietWait {
    kQuiet,    // no line completed for the quiet time
    kDeadline, // lines were still coming when the deadline passed
    kStopped,  // the stop token was triggered
    kLost,     // the port was lost (LossReason says why): the lines stop here, whatever comes later
};

class ListingConsole : public LineSink, public OperationConsole {
  public:
    // An empty console; its quiet time counts from now.
    ListingConsole();

    // Adds line with CR LF (the receive text's shape, which the spreadsheet export reads) and wakes a
    // WaitUntilQuiet.
    void OnLineCompleted(const std::string& line) override;

    // Notes the loss and wakes a WaitUntilQuiet, which ends with kLost.
    void OnPortLost(const std::string& reason) override;

    void ClearReceiveText() override;
    std::string ReceiveText() const override;
    bool DisplayPaused() const override { return false; }
    void ShowTransmitted(std::string_view) override {}

    // "connection to PORT lost: CAUSE" of the loss a WaitUntilQuiet ended on; empty without one.
    std::string LossReason() const;
    // Lines completed since the last clear.
    uint64_t LinesSinceClear() const;
    // From now on only lines form accepts end a quiet time (a database listing's records, not the tag
    // reads a reader reports meanwhile); every line is still kept. An empty form: every line counts.
    void SetQuietForm(std::function<bool(std::string_view)> form);
    // Blocks until no line has completed for quietMs (counted from the last completed line, or from
    // the last clear or the console's construction when none came since), until the tick deadline
    // (GetTickCount64) passes, or until stop is triggered, whichever comes first; quiet wins over a deadline
    // that passes at the same check. The quiet time is judged under the lock a line is recorded under, so a
    // line completing meanwhile can never make it look longer than it is. A loss of the port since the
    // last clear ends it at once (kLost), before quiet or deadline. Callable from any thread but the
    // receive thread that feeds this console.
    QuietWait WaitUntilQuiet(uint64_t quietMs, uint64_t deadline, std::stop_token stop = {}) const;

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable_any lineCv_; // notified by each completed line and each clear
    std::string text_;
    uint64_t lines_ = 0;
    uint64_t changes_ = 0;  // completed lines and clears, for the wait to tell a notify from a time-out
    uint64_t lastActivity_; // GetTickCount64 of the last completed line, clear or construction
    std::function<bool(std::string_view)> quietForm_;
    std::string lossReason_; // since the last clear
};

} // namespace ostrel
