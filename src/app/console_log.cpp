/*
 * Keeps the console's receive text, byte protocols and processing time, fed by line events from
 * the receive thread and read by the dialog thread, with its state under mutex_. A line arrives as
 * OnLineStarted, then optionally OnLineBytes, then OnLineCompleted, and OnLineFeed for its LF. The
 * raw bytes and counts from OnLineBytes are held until OnLineCompleted consumes them. After each
 * update NotifyChange calls the change callback outside the lock. Every appended line goes through
 * TrimReceiveText, which bounds the text by characters or by the scrollback in lines.
 */
#include "app/console_log.h"

#include "app/window_texts.h"
#include "base/hex_text.h"
#include "base/utf8.h"
#include "platform/ticks.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace ostrel {
namespace {

// Hex of the line end bytes as the byte protocol shows them.
constexpr const char* kHexCr = "0D";
constexpr const char* kHexLf = "0A";

} // namespace

// The tick source is set before the first read, so both times start at construction and the first
// line is timed from then.
ConsoleLog::ConsoleLog() : ticks_([] { return GetTickCount32(); }) {
    sendStartTime_ = ticks_();
    lastLineTime_ = sendStartTime_;
}

void ConsoleLog::OnLineStarted() {
    std::lock_guard lock(mutex_);
    receiveByteProtocol_.clear();
}

void ConsoleLog::OnLineBytes(const LineEvent& event) {
    std::lock_guard lock(mutex_);
    // Overwrites any earlier report not yet consumed; only the last one before OnLineCompleted
    // counts.
    pendingRaw_ = event.raw;
    // Both loss counts are summed into the one dropped mark.
    pendingDropped_ = event.dropped + event.rawLost;
    pendingCut_ = event.cut;
    bytesPending_ = true;
}

void ConsoleLog::OnLineCompleted(const std::string& line) {
    {
        std::lock_guard lock(mutex_);
        // Without OnLineBytes before (a caller that has the text alone) the line is all there was.
        const bool bytes = std::exchange(bytesPending_, false);
        const size_t dropped = bytes ? pendingDropped_ : 0;
        const size_t cut = bytes ? pendingCut_ : 0;
        const uint32_t now = ticks_();
        // The first line after a command answers it and is timed from it; any other line (a tag read,
        // the rest of a listing) from the line before, never from a command an earlier line answered.
        const uint32_t from = commandPending_ ? sendStartTime_ : lastLineTime_;
        // Ticks are 32-bit: if now is below from, the count wrapped, and 0 ms is shown instead of
        // a huge unsigned difference.
        const uint32_t elapsed = now >= from ? now - from : 0;
        commandPending_ = false;
        lastLineTime_ = now;
        char timeText[32];
        // %5u pads to five columns, so 42 ms gives "   42 ms".
        std::snprintf(timeText, sizeof timeText, "%5u ms", elapsed);
        processingTimeText_ = timeText;
        // While paused, the time still advances and the pending bytes are consumed, but nothing is
        // added to either text.
        if (!displayPaused_) {
            AppendReceiveByteProtocol(
                HexBytes(bytes ? std::string_view(pendingRaw_) : std::string_view(line)) + kHexCr);
            // The prefixes count like the line they stand before: were they left out of the trim, every
            // stamped line would grow the window's text for good.
            std::string entry;
            if (wallClockStamps_) {
                entry = ClockStamp(wallClock_()) + " ";
            }
            if (logProcessingTime_) {
                entry += processingTimeText_ + " : ";
            }
            if (dropped > 0) {
                entry += kMarkOpen + std::to_string(dropped) +
                         (dropped == 1 ? kMarkDroppedOne : kMarkDropped) + kMarkClose;
            }
            entry += line;
            if (cut > 0) {
                entry += kMarkOpen + ("+" + std::to_string(cut)) + kMarkCut + kMarkClose;
            }
            entry += "\r\n";
            receiveText_ += entry;
            ++receiveLines_;
            TrimReceiveText();
        }
    }
    // Called after the lock is released, because a callback that reads this log would otherwise
    // block on the non-recursive mutex_.
    NotifyChange();
}

void ConsoleLog::OnLineFeed() {
    {
        std::lock_guard lock(mutex_);
        AppendReceiveByteProtocol(kHexLf);
    }
    NotifyChange();
}

void ConsoleLog::AppendReceiveByteProtocol(std::string_view hex) {
    receiveByteProtocol_ += hex;
    if (receiveByteProtocol_.size() > kReceiveByteProtocolLimit) {
        // Whole bytes go from the front, so the newest bytes stay readable.
        size_t excess = receiveByteProtocol_.size() - kReceiveByteProtocolLimit;
        // Rounds the excess up to even so that only whole two-digit bytes go: an overrun of 3
        // characters cuts 4.
        excess += excess % 2;
        receiveByteProtocol_.erase(0, excess);
    }
}

void ConsoleLog::NotifyChange() {
    // The callback is copied as a shared_ptr under the lock and run after it, so SetChangeCallback
    // can replace it meanwhile without destroying the function being run.
    std::shared_ptr<const std::function<void()>> onChange;
    {
        std::lock_guard lock(mutex_);
        onChange = onChange_;
    }
    if (onChange && *onChange) {
        (*onChange)();
    }
}

void ConsoleLog::ClearReceiveText() {
    SetReceiveText({});
}

std::string ConsoleLog::ReceiveText() const {
    return WithoutMarks(ShownText());
}

std::string ConsoleLog::ShownText() const {
    std::lock_guard lock(mutex_);
    return receiveText_;
}

std::string ConsoleLog::WithoutMarks(std::string text) {
    // A text with no mark opener is returned as it is, without copying into a new string.
    if (text.find(kMarkOpen) == std::string::npos) {
        return text;
    }
    std::string kept;
    kept.reserve(text.size());
    size_t from = 0;
    // Each opener through its next closer is cut. An opener with no closer after it ends the scan
    // and stays in the text with everything after it.
    for (size_t open = text.find(kMarkOpen); open != std::string::npos; open = text.find(kMarkOpen, from)) {
        const size_t close = text.find(kMarkClose, open);
        if (close == std::string::npos) {
            break;
        }
        kept.append(text, from, open - from);
        from = close + 1;
    }
    kept.append(text, from, std::string::npos);
    return kept;
}

void ConsoleLog::SetReceiveText(std::string text) {
    std::lock_guard lock(mutex_);
    receiveText_ = std::move(text);
    // The line count is recomputed from the LFs, so later lines trim a replaced text correctly.
    receiveLines_ = static_cast<size_t>(std::count(receiveText_.begin(), receiveText_.end(), '\n'));
}

void ConsoleLog::AddNote(const std::string& line) {
    {
        std::lock_guard lock(mutex_);
        if (wallClockStamps_) {
            receiveText_ += ClockStamp(wallClock_()) + " ";
        }
        // A note ends in CR LF like a received line, so receiveLines_ counts it and trimming
        // treats it the same.
        receiveText_ += line + "\r\n";
        ++receiveLines_;
        TrimReceiveText();
    }
    NotifyChange();
}

std::string ConsoleLog::ReceiveByteProtocol() const {
    std::lock_guard lock(mutex_);
    return receiveByteProtocol_;
}

std::string ConsoleLog::TransmitByteProtocol() const {
    std::lock_guard lock(mutex_);
    return transmitByteProtocol_;
}

void ConsoleLog::SetTransmitByteProtocol(std::string text) {
    std::lock_guard lock(mutex_);
    transmitByteProtocol_ = std::move(text);
}

void ConsoleLog::ShowTransmitted(std::string_view command) {
    SetTransmitByteProtocol(ByteProtocol(command));
}

std::string ConsoleLog::ProcessingTimeText() const {
    std::lock_guard lock(mutex_);
    return processingTimeText_;
}

// Like MarkSendStart but with a given tick; either way the next completed line is timed from this
// tick.
void ConsoleLog::SetSendStartTime(uint32_t ticks) {
    std::lock_guard lock(mutex_);
    sendStartTime_ = ticks;
    commandPending_ = true;
}

void ConsoleLog::MarkSendStart() {
    std::lock_guard lock(mutex_);
    sendStartTime_ = ticks_();
    commandPending_ = true;
}

void ConsoleLog::SetScrollbackLines(size_t lines) {
    std::lock_guard lock(mutex_);
    // Clamped to kMaxScrollbackLines, then trimmed at once so that a smaller choice shows without
    // waiting for a line, within the eighth's slack.
    scrollbackLines_ = std::min(lines, kMaxScrollbackLines);
    TrimReceiveText();
}

size_t ConsoleLog::ScrollbackLines() const {
    std::lock_guard lock(mutex_);
    return scrollbackLines_;
}

void ConsoleLog::SetTrimHold(bool hold) {
    std::lock_guard lock(mutex_);
    trimHeld_ = hold;
}

void ConsoleLog::TrimReceiveText() {
    size_t cut = 0;
    // While held, up to kMaxScrollbackLines are kept whatever the chosen scrollback, even 0.
    const size_t scrollbackLines = trimHeld_ ? kMaxScrollbackLines : scrollbackLines_;
    if (scrollbackLines == 0) {
        if (receiveText_.size() <= kReceiveTextLimit) {
            return;
        }
        // In character mode the overrun is cut, and the step below extends the cut to the end of
        // its line.
        cut = receiveText_.size() - kReceiveTextLimit;
    } else {
        // Trimmed in batches of an eighth of the limit: cutting one line from the front of a long text at
        // every line would move the whole text each time.
        if (receiveLines_ <= scrollbackLines + scrollbackLines / 8) {
            return;
        }
        // cut moves past one LF per excess line; if there are too few LFs, the loop ends early.
        for (size_t excess = receiveLines_ - scrollbackLines; excess > 0; --excess) {
            const size_t end = receiveText_.find('\n', cut);
            if (end == std::string::npos) {
                break;
            }
            cut = end + 1;
        }
    }
    // The text starts at a whole line: the cut goes on to the end of the line it falls in.
    if (cut > 0 && receiveText_[cut - 1] != '\n') {
        const size_t end = receiveText_.find('\n', cut);
        cut = end == std::string::npos ? receiveText_.size() : end + 1;
    }
    // Counted before the erase, since the count reads the prefix being cut; min keeps the count
    // from going below zero.
    receiveLines_ -=
        std::min(receiveLines_,
                 static_cast<size_t>(std::count(
                     receiveText_.begin(), receiveText_.begin() + static_cast<std::ptrdiff_t>(cut), '\n')));
    receiveText_.erase(0, cut);
}

void ConsoleLog::SetDisplayPaused(bool paused) {
    std::lock_guard lock(mutex_);
    displayPaused_ = paused;
}

bool ConsoleLog::DisplayPaused() const {
    std::lock_guard lock(mutex_);
    return displayPaused_;
}

void ConsoleLog::SetLogProcessingTime(bool on) {
    std::lock_guard lock(mutex_);
    logProcessingTime_ = on;
}

bool ConsoleLog::LogProcessingTime() const {
    std::lock_guard lock(mutex_);
    return logProcessingTime_;
}

void ConsoleLog::SetWallClockStamps(bool on) {
    std::lock_guard lock(mutex_);
    wallClockStamps_ = on;
}

bool ConsoleLog::WallClockStamps() const {
    std::lock_guard lock(mutex_);
    return wallClockStamps_;
}

void ConsoleLog::SetWallClock(WallClock clock) {
    std::lock_guard lock(mutex_);
    wallClock_ = std::move(clock);
}

void ConsoleLog::SetChangeCallback(std::function<void()> callback) {
    // The function is wrapped outside the lock and only the pointer swap is locked; a NotifyChange
    // already running keeps its own copy.
    auto shared = std::make_shared<const std::function<void()>>(std::move(callback));
    std::lock_guard lock(mutex_);
    onChange_ = std::move(shared);
}

void ConsoleLog::SetTickSource(std::function<uint32_t()> ticks) {
    std::lock_guard lock(mutex_);
    ticks_ = std::move(ticks);
}

std::string ConsoleLog::ByteProtocol(std::string_view text) {
    // Each character is reduced to its low byte before the hex, matching what the link writes.
    return HexBytes(LowBytes(text));
}

} // namespace ostrel
