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
        line_.clear();
        lineEnded_ = true;
        return event;
    }
    if (lineEnded_ && byte == kLf) {
        event.kind = LineEventKind::LineFeed;
        return event;
    }
    event.startsLine = lineEnded_;
    lineEnded_ = false;
    if (byte < kFirstPrintable || byte >= kFirstNonAscii) {
        line_.clear();
        event.kind = LineEventKind::Discarded;
        return event;
    }
    // A longer line keeps its first characters; the rest is dropped until the CR.
    if (line_.size() < kMaxLineLength) {
        line_.push_back(static_cast<char>(byte));
    }
    event.kind = LineEventKind::Taken;
    return event;
}

} // namespace ostrel
