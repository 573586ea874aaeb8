// The console's hex view as data: the session's bytes in both directions, one row per command sent
// ("TX 56 45 52 0D") and per line received with its line end ("RX 4F 4B 0D 0A"), every byte received
// included (control and non-ASCII bytes that the line's text leaves out), after a wall-clock
// stamp when stamps are on. It follows a serial link as one of its line sinks (the receive thread adds
// rows, the dialog thread reads them) and is bounded like the receive text: the oldest rows go first.
// Rows are numbered from the session's start, so a view can add just what is new.
#pragma once

#include "app/clock_stamp.h"
#include "app/console_log.h"
#include "serial/line_sink.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// The rows kept hold at most this many characters: the receive text's limit with room for three
// characters a byte and a stamp before each row.
inline constexpr size_t kHexViewTextLimit = 4 * kReceiveTextLimit;

class SessionHexLog : public LineSink {
  public:
    SessionHexLog() = default;
    SessionHexLog(const SessionHexLog&) = delete;
    SessionHexLog& operator=(const SessionHexLog&) = delete;

    // --- line events (from the link's receive thread) ---
    // Keeps every byte received for the line for OnLineCompleted's row.
    void OnLineBytes(const LineEvent& event) override;
    // Adds a row "RX" and the line's bytes (all that came for it, after OnLineBytes; else its text) and
    // CR (nothing while paused).
    void OnLineCompleted(const std::string& line) override;
    // An LF right after a line end joins that line's row; any other LF gets a row of its own.
    void OnLineFeed() override;
    // The first byte of the next line: an LF after it starts a row of its own.
    void OnLineStarted() override;

    // Bytes about to be written to the reader: a row "TX" and their hex (nothing while paused). Call
    // before writing, so that a reply never comes first.
    void Sent(std::string_view bytes);

    // Stamps the rows added from now on with the local time of day (ClockStamp).
    void SetStamps(bool on);
    bool Stamps() const;
    // While paused no rows are added, as the receive text takes no lines.
    void SetPaused(bool paused);
    // Replaces the clock of the stamps (tests).
    void SetClock(WallClock clock);
    // Drops every row; numbering goes on.
    void Clear();

    struct Rows {
        uint64_t first = 0; // the number of rows[0]; also of the oldest row kept
        std::vector<std::string> rows;
    };
    // The rows kept from number `from` on (from the oldest kept, when from is older).
    Rows RowsFrom(uint64_t from) const;
    // The number the next row will get: a view that showed rows up to here is current, unless the
    // last row grew since (an LF joined it).
    uint64_t NextRow() const;
    // The number of the oldest row kept.
    uint64_t FirstRow() const;
    // The rows kept, each ending with CR LF as the receive text's lines do.
    std::string Text() const;

  private:
    void AddRow(std::string row); // mutex_ held

    mutable std::mutex mutex_;
    std::deque<std::string> rows_;
    uint64_t firstRow_ = 0;
    size_t chars_ = 0;
    bool lineRowOpen_ = false; // the last row is a received line's, and no LF joined it yet
    // What OnLineBytes reported of the line being completed.
    std::string pendingRaw_;
    size_t pendingLost_ = 0;
    bool bytesPending_ = false;
    bool stamps_ = false;
    bool paused_ = false;
    WallClock clock_ = SystemWallClock();
};

} // namespace ostrel
