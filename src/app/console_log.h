// The main window's console as data: the receive text with its size limit, the byte protocols of the
// last reply and the last command, the processing time of the last reply, the display pause, the
// "Log Processing Time" switch and the wall-clock stamps. It follows a serial link as one of its line
// sinks (the receive thread writes, the dialog thread reads); every text is kept under its own lock and
// bounded.
#pragma once

#include "app/clock_stamp.h"
#include "reader/operation_console.h"
#include "serial/line_assembler.h"
#include "serial/line_sink.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace ostrel {

// The receive text is trimmed at its front, a whole line at a time, so that it stays within this many
// characters; unless a scrollback in lines is chosen (View), of at most kMaxScrollbackLines.
inline constexpr size_t kReceiveTextLimit = 7680;
inline constexpr size_t kMaxScrollbackLines = 100000;
// The receive byte protocol shows one reply: a full line, its CR and LF, two hex digits per byte. A
// flood of bare line ends would otherwise grow it for good; beyond this its oldest bytes go.
inline constexpr size_t kReceiveByteProtocolLimit = (kMaxLineLength + 2) * 2;

class ConsoleLog : public LineSink, public OperationConsole {
  public:
    // The send start time is now, on the system's tick count.
    ConsoleLog();
    ConsoleLog(const ConsoleLog&) = delete;
    ConsoleLog& operator=(const ConsoleLog&) = delete;

    // --- line events (from the link's receive thread) ---
    // A new line's first byte clears the receive byte protocol.
    void OnLineStarted() override;
    // Takes the processing time since the send start (which restarts here) and, unless the display is
    // paused, adds the line's bytes and CR to the receive byte protocol and the line with CR LF (after
    // the wall-clock stamp and the time, when on) to the receive text, trimming its front to
    // kReceiveTextLimit.
    void OnLineCompleted(const std::string& line) override;
    // Adds the LF to the receive byte protocol (paused or not).
    void OnLineFeed() override;
    // Keeps what the line's text leaves out for OnLineCompleted: the receive byte protocol shows every
    // byte received for the line, and the receive text marks where bytes were dropped and where a long
    // line was cut (window_texts.h).
    void OnLineBytes(const LineEvent& event) override;

    // --- what the operations use ---
    void ClearReceiveText() override;
    // The receive text without the window's marks of dropped bytes: what the reader sent, as the
    // operations read it.
    std::string ReceiveText() const override;
    bool DisplayPaused() const override;
    // Sets the transmit byte protocol to ByteProtocol(command).
    void ShowTransmitted(std::string_view command) override;

    // --- the window ---
    // The receive text as the window shows it, the marks of dropped bytes included.
    std::string ShownText() const;
    // text without the marks of dropped bytes.
    static std::string WithoutMarks(std::string text);
    // Replaces the receive text (the user edited it, or the window clears it). Later lines trim it as
    // usual; a longer text is not cut here.
    void SetReceiveText(std::string text);
    // Adds a line of the window's own (a marker such as a lost connection) to the receive text, with
    // its stamp when stamps are on, trimmed as received lines are.
    void AddNote(const std::string& line);
    std::string ReceiveByteProtocol() const;
    std::string TransmitByteProtocol() const;
    void SetTransmitByteProtocol(std::string text);
    // The scrollback: lines kept (the front trimmed in batches, so up to an eighth more show), or 0 for
    // kReceiveTextLimit characters. At most kMaxScrollbackLines.
    void SetScrollbackLines(size_t lines);
    size_t ScrollbackLines() const;
    // While held (Find shows a match), the front is not trimmed to the scrollback, so the line being
    // shown stays: only kMaxScrollbackLines lines are kept, which bounds the text however long the
    // hold. Released, the next line trims to the scrollback again.
    void SetTrimHold(bool hold);
    // "%5u ms" for the last line: the first line after a command timed from that command, any other
    // from the line before; a tick count that wrapped since shows 0 ms.
    std::string ProcessingTimeText() const;
    void SetSendStartTime(uint32_t ticks);
    // The send start time is now, on the tick source: a command is about to be written.
    void MarkSendStart();
    void SetDisplayPaused(bool paused);
    void SetLogProcessingTime(bool on);
    bool LogProcessingTime() const;
    // Puts the local time of day with milliseconds (ClockStamp) before each line received from now on.
    void SetWallClockStamps(bool on);
    bool WallClockStamps() const;
    // Replaces the clock of the stamps (tests).
    void SetWallClock(WallClock clock);

    // Called after each line end and each LF after it, outside the lock, on the thread that reported
    // the line: the window posts its receive update from here. May be replaced at any time.
    void SetChangeCallback(std::function<void()> callback);
    // Replaces the tick source (tests: a fixed or wrapped tick count).
    void SetTickSource(std::function<uint32_t()> ticks);

    // Two upper-case hex digits per character of text (the low byte of each UTF-8 character).
    static std::string ByteProtocol(std::string_view text);

  private:
    void AppendReceiveByteProtocol(std::string_view hex); // mutex_ held
    void TrimReceiveText();                               // mutex_ held
    void NotifyChange();

    mutable std::mutex mutex_;
    std::string receiveText_;
    std::string receiveByteProtocol_;
    std::string transmitByteProtocol_;
    std::string processingTimeText_;
    // What OnLineBytes reported of the line being completed (receive thread only).
    std::string pendingRaw_;
    size_t pendingDropped_ = 0;
    size_t pendingCut_ = 0;
    bool bytesPending_ = false;
    uint32_t sendStartTime_ = 0;
    uint32_t lastLineTime_ = 0;
    bool commandPending_ = false; // a command was sent and no line has come since
    size_t scrollbackLines_ = 0;  // 0: kReceiveTextLimit characters
    size_t receiveLines_ = 0;     // the LFs in receiveText_
    bool trimHeld_ = false;
    bool displayPaused_ = false;
    bool logProcessingTime_ = false;
    bool wallClockStamps_ = false;
    WallClock wallClock_ = SystemWallClock();
    std::function<uint32_t()> ticks_;
    std::shared_ptr<const std::function<void()>> onChange_;
};

} // namespace ostrel
