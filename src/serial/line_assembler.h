// Reply lines from the reader's byte stream: one byte in, one event out. Pure state, no port, no
// thread, no clock and no lock; the receive loop owns one under its lock, tests and fuzzing feed one
// directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace ostrel {

// A line keeps at most this many characters (the reader's reply buffer holds them plus a
// terminating zero); the rest of a longer line is dropped until its CR.
inline constexpr size_t kMaxLineLength = 254;

enum class LineEventKind {
    LineDone,  // a CR ended the line; `line` holds it without the CR (possibly empty)
    LineFeed,  // an LF right after a line end (each further LF counts as well)
    Discarded, // a control or non-ASCII byte: the partial line is cleared
    Taken,     // a printable byte: kept, or dropped once the line holds kMaxLineLength characters
};

struct LineEvent {
    LineEventKind kind = LineEventKind::Taken;
    // True for the first Discarded or Taken byte after a line end: the next line begins here.
    bool startsLine = false;
    // The finished line for LineDone; empty otherwise.
    std::string line;
};

class LineAssembler {
  public:
    // Takes one received byte and says what it did. Never fails.
    LineEvent Feed(uint8_t byte);
    // Drops a partial line (before a command is sent). Whether the last byte ended a line stays, so an
    // LF that follows is still that line's LF.
    void Reset() { line_.clear(); }
    // The characters of the line being assembled.
    const std::string& Partial() const { return line_; }

  private:
    std::string line_;
    bool lineEnded_ = false;
};

} // namespace ostrel
