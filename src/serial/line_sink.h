// The receiver of line events: what a console, a traffic log or a listing collector attaches to a
// serial link. The link calls its sinks on the receive thread, in the order the bytes came, before a
// waiter for the reply wakes.
#pragma once

#include "serial/line_assembler.h"

#include <string>

namespace ostrel {

class LineSink {
  public:
    virtual ~LineSink() = default;
    // The first byte of a new line arrived after a line end (kept or discarded).
    virtual void OnLineStarted() {}
    // Just before OnLineCompleted, the line's whole event: every byte received for it and what its text
    // leaves out (LineEvent::raw, dropped, cut), for a view that shows every byte.
    virtual void OnLineBytes(const LineEvent& event) { (void)event; }
    // A CR ended a line; line is its text without the CR, at most kMaxLineLength characters.
    virtual void OnLineCompleted(const std::string& line) = 0;
    // An LF came right after a line end.
    virtual void OnLineFeed() {}
    // The port was lost; reason is "connection to PORT lost: CAUSE". The link goes on trying to open it
    // again; a partial line the loss cut off is dropped.
    virtual void OnPortLost(const std::string& reason) { (void)reason; }
};

// Hands one assembler event to sink: LineDone to OnLineBytes and OnLineCompleted, LineFeed to OnLineFeed, the
// first byte after a line end to OnLineStarted; other bytes are not reported.
inline void DeliverLineEvent(const LineEvent& event, LineSink& sink) {
    switch (event.kind) {
    case LineEventKind::LineDone:
        sink.OnLineBytes(event);
        sink.OnLineCompleted(event.line);
        return;
    case LineEventKind::LineFeed:
        sink.OnLineFeed();
        return;
    case LineEventKind::Discarded:
    case LineEventKind::Taken:
        if (event.startsLine) {
            sink.OnLineStarted();
        }
        return;
    }
}

} // namespace ostrel
