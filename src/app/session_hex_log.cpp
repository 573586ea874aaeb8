/*
 * Builds the hex view's rows under one mutex. The link's receive thread and the sender add rows
 * through the line events and Sent, and a view on another thread copies them out by row number.
 * OnLineBytes keeps the raw bytes of the line about to complete. OnLineCompleted uses them once,
 * falling back to the line's text, and leaves the row open so that a following OnLineFeed can
 * append " 0A" to it. AddRow, called with the mutex held, stamps the row, counts its characters
 * and drops whole rows from the front, moving firstRow_ so that row numbers stay put for RowsFrom.
 */
#include "app/session_hex_log.h"

#include <algorithm>
#include <utility>

namespace ostrel {
namespace {

constexpr const char* kHexDigits = "0123456789ABCDEF";

// " 4F 4B" for "OK": a blank before every byte's two digits.
void AppendSpacedHex(std::string& row, std::string_view bytes) {
    for (const char c : bytes) {
        // The cast to unsigned keeps bytes above 0x7F from indexing with a negative value: 0xC3
        // gives 12 and 3, so "C" then "3".
        const auto byte = static_cast<unsigned char>(c);
        row += ' ';
        row += kHexDigits[byte >> 4];
        row += kHexDigits[byte & 0x0F];
    }
}

} // namespace

void SessionHexLog::OnLineBytes(const LineEvent& event) {
    std::lock_guard lock(mutex_);
    pendingRaw_ = event.raw;
    pendingLost_ = event.rawLost;
    bytesPending_ = true;
}

void SessionHexLog::OnLineCompleted(const std::string& line) {
    std::lock_guard lock(mutex_);
    // The flag is cleared even while paused, so a paused line's raw bytes never end up in a later
    // line's row.
    const bool bytes = std::exchange(bytesPending_, false);
    if (paused_) {
        // A paused line gets no row, so an LF after it must not join the previous row.
        lineRowOpen_ = false;
        return;
    }
    std::string row = "RX";
    AppendSpacedHex(row, bytes ? std::string_view(pendingRaw_) : std::string_view(line));
    if (bytes && pendingLost_ > 0) {
        // Noise beyond what a line keeps: counted where it was.
        row += " (" + std::to_string(pendingLost_) + " more bytes)";
    }
    // The row always ends with 0D for the line end, after any count of lost bytes.
    row += " 0D";
    AddRow(std::move(row));
    lineRowOpen_ = true;
}

void SessionHexLog::OnLineFeed() {
    std::lock_guard lock(mutex_);
    if (paused_) {
        return;
    }
    if (lineRowOpen_ && !rows_.empty()) {
        rows_.back() += " 0A";
        // This keeps chars_ equal to the kept rows' total after the row grew by " 0A"; no rows are
        // dropped here, and the next AddRow trims.
        chars_ += 3;
        lineRowOpen_ = false;
        return;
    }
    // An LF without an open row, such as a second LF in a row or an LF after a TX row, becomes a
    // row of its own.
    AddRow("RX 0A");
}

void SessionHexLog::OnLineStarted() {
    std::lock_guard lock(mutex_);
    lineRowOpen_ = false;
}

void SessionHexLog::Sent(std::string_view bytes) {
    std::lock_guard lock(mutex_);
    if (paused_ || bytes.empty()) {
        return;
    }
    std::string row = "TX";
    AppendSpacedHex(row, bytes);
    AddRow(std::move(row));
    // A TX row between a line and its LF closes the line's row, so that LF gets a row of its own.
    lineRowOpen_ = false;
}

void SessionHexLog::AddRow(std::string row) {
    if (stamps_) {
        // The stamp goes in before counting, so it counts toward the limit.
        row.insert(0, ClockStamp(clock_()) + " ");
    }
    chars_ += row.size();
    rows_.push_back(std::move(row));
    // Whole rows go from the front; the newest row stays even when it alone is over the limit.
    while (chars_ > kHexViewTextLimit && rows_.size() > 1) {
        chars_ -= rows_.front().size();
        rows_.pop_front();
        // firstRow_ counts every row dropped, so row number n is always at index n - firstRow_.
        ++firstRow_;
    }
}

void SessionHexLog::SetStamps(bool on) {
    std::lock_guard lock(mutex_);
    stamps_ = on;
}

bool SessionHexLog::Stamps() const {
    std::lock_guard lock(mutex_);
    return stamps_;
}

void SessionHexLog::SetPaused(bool paused) {
    std::lock_guard lock(mutex_);
    paused_ = paused;
}

void SessionHexLog::SetClock(WallClock clock) {
    std::lock_guard lock(mutex_);
    clock_ = std::move(clock);
}

void SessionHexLog::Clear() {
    std::lock_guard lock(mutex_);
    // Example: with firstRow_ 10 and 5 rows kept, firstRow_ becomes 15, and a view asking from 12
    // gets nothing that was cleared.
    firstRow_ += rows_.size();
    rows_.clear();
    chars_ = 0;
    lineRowOpen_ = false;
}

SessionHexLog::Rows SessionHexLog::RowsFrom(uint64_t from) const {
    std::lock_guard lock(mutex_);
    Rows result;
    // Example: with firstRow_ 20 and 30 rows kept (next is 50), from 5 gives first 20 and all 30
    // rows, from 45 gives rows 45 to 49, and from 60 gives first 60 and no rows.
    result.first = std::max(from, firstRow_);
    const uint64_t next = firstRow_ + rows_.size();
    if (result.first < next) {
        result.rows.assign(rows_.begin() + static_cast<std::ptrdiff_t>(result.first - firstRow_),
                           rows_.end());
    }
    return result;
}

uint64_t SessionHexLog::FirstRow() const {
    std::lock_guard lock(mutex_);
    return firstRow_;
}

uint64_t SessionHexLog::NextRow() const {
    std::lock_guard lock(mutex_);
    return firstRow_ + rows_.size();
}

std::string SessionHexLog::Text() const {
    std::lock_guard lock(mutex_);
    std::string text;
    text.reserve(chars_ + rows_.size());
    for (const std::string& row : rows_) {
        text += row;
        text += "\r\n";
    }
    return text;
}

} // namespace ostrel
