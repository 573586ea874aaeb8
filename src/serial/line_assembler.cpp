#include "serial/line_assembler.h"

#include <utility>

namespace ostrel {
namespace {

constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kLf = 0x0A;
// Printable ASCII is 0x20 to 0x7F; anything else is noise to the line.
constexpr uint8_t kFirstPrintable = 0x20;
constexpr uint8_t kFirstNonAscii = 0x80;

} // namespace

LineEvent LineAssembler::Feed(uint8_t byte) {
    LineEvent event;
    if (byte == kCr) {
        event.kind = LineEventKind::LineDone;
        event.line = std::move(line_);
        event.raw = std::move(raw_);
        event.rawLost = std::exchange(rawLost_, 0);
        event.dropped = std::exchange(dropped_, 0);
        event.cut = std::exchange(cut_, 0);
        line_.clear();
        raw_.clear();
        lineEnded_ = true;
        return event;
    }
    if (lineEnded_ && byte == kLf) {
        event.kind = LineEventKind::LineFeed;
        return event;
    }
    event.startsLine = lineEnded_;
    lineEnded_ = false;
    if (raw_.size() < kMaxRawLineBytes) {
        raw_.push_back(static_cast<char>(byte));
    } else {
        ++rawLost_;
    }
    if (byte < kFirstPrintable || byte >= kFirstNonAscii) {
        // The byte and the characters it clears are dropped; a line cut before loses its cut part too.
        dropped_ += line_.size() + cut_ + 1;
        cut_ = 0;
        line_.clear();
        event.kind = LineEventKind::Discarded;
        return event;
    }
    // A longer line keeps its first characters; the rest is dropped until the CR.
    if (line_.size() < kMaxLineLength) {
        line_.push_back(static_cast<char>(byte));
    } else {
        ++cut_;
    }
    event.kind = LineEventKind::Taken;
    return event;
}

} // namespace ostrel
