// Everything `ostrel` writes on stdout and stderr goes through one writer, from whichever thread: each
// call writes whole lines under one lock, so that the progress line, the -v frame trace, the traffic and
// a posted message never mix mid-line. The writer also keeps the first failure to write standard output
// (a closed pipe, a full disk): output a script did not get makes the exit status 1. Once the program
// is asked to stop (StopWaitingForReaders), a stream whose reader takes nothing more is given up instead
// of holding the stop (platform/standard_stream_write.h).
#pragma once

#include "base/result.h"
#include "platform/wake_signal.h"

#include <mutex>
#include <optional>
#include <string_view>

namespace ostrel::cli {

class OutputLines {
  public:
    // Writes text (whole lines, each ended by LF) on stderr; a progress bar drawn in place is ended
    // first, so that the text starts on a line of its own. A failure is not kept: stderr is where it
    // would be told.
    void Err(std::string_view text);
    // Draws text in place of the previous in-place text (a terminal's progress bar: CR, the text,
    // erase to the end of the line; no line end).
    void ErrInPlace(std::string_view text);
    // Ends the line of an in-place text, if one is drawn.
    void EndInPlace();
    // Writes text on stdout and flushes it; the first failure is kept.
    void Out(std::string_view text);
    // Writes text on stdout at once and gives the failure, which is not kept (the caller says it).
    Status TryOut(std::string_view text);
    // From now on a write to a stream whose reader takes nothing fails (ECANCELED) instead of waiting:
    // the program was asked to end. Callable from any thread, also while a write waits.
    void StopWaitingForReaders() { stop_.Signal(); }
    // Flushes stdout (text others wrote there through std::cout included) and gives the first failure
    // to write it since the start, with the system's reason; fine when every write went out.
    Status StdoutStatus();
    // StdoutStatus, and also a stdout that nothing was written to yet but that cannot take a write (closed
    // when the program started, a pipe nobody reads any more): that failure is kept as well.
    Status StdoutUsable();

  private:
    void KeepStdoutFailure(int code);
    Status Write(int stream, std::string_view text); // mutex_ held

    std::mutex mutex_;
    bool inPlaceOpen_ = false;
    std::optional<Error> stdoutFailure_;
    WakeSignal stop_;
};

// The program's one writer.
OutputLines& Output();
// line and an LF on stderr, or on stdout.
void ErrLine(std::string_view line);
void OutLine(std::string_view line);

} // namespace ostrel::cli
