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
// The bytes received for one line are kept as they came (for a hex view) up to this many; beyond it
// they are only counted, so a stream of noise without a CR cannot grow them without end.
inline constexpr size_t kMaxRawLineBytes = 1024;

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
    // For LineDone, what the line's text leaves out (the reader's commands read `line` alone):
    // raw: every byte received since the previous line end up to the CR (without it), as it came, at
    // most kMaxRawLineBytes of them; rawLost: the bytes after those, only counted.
    std::string raw;
    size_t rawLost = 0;
    // dropped: bytes received for the line that it does not hold, before its text (a control or
    // non-ASCII byte, and the characters it cleared); cut: the characters after the first
    // kMaxLineLength, dropped at the line's end.
    size_t dropped = 0;
    size_t cut = 0;
};

class LineAssembler {
  public:
    // Takes one received byte and says what it did. Never fails.
    LineEvent Feed(uint8_t byte);
    // Drops a partial line (before a command is sent); its characters count as dropped. Whether the
    // last byte ended a line stays, so an LF that follows is still that line's LF.
    void Reset() {
        dropped_ += line_.size() + cut_;
        cut_ = 0;
        line_.clear();
    }
    // The characters of the line being assembled.
    const std::string& Partial() const { return line_; }

  private:
    std::string line_;
    std::string raw_;
    size_t rawLost_ = 0;
    size_t dropped_ = 0;
    size_t cut_ = 0;
    bool lineEnded_ = false;
};

} // namespace ostrel
