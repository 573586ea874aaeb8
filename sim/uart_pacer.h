// The pace of a UART line as pure arithmetic on times the caller supplies: how long one byte takes at a
// line rate and frame format, when a sent byte has left the line, and when received bytes are complete.
// Nothing here reads a clock or sleeps: the serving loop passes `now` in and does its own waiting, and
// the tests drive it with made-up times.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace ostrel::sim {

using PaceTime = std::chrono::steady_clock::time_point;
using PaceDuration = std::chrono::nanoseconds;

// The shape of one character on the line.
struct UartFrame {
    unsigned dataBits = 8; // 5 to 8
    bool parity = false;   // a parity bit follows the data bits
    unsigned stopBits = 1; // 1 or 2

    // Bits one character takes on the line: the start bit, the data bits, the parity bit, the stop bits.
    unsigned Bits() const { return 1 + dataBits + (parity ? 1u : 0u) + stopBits; }
};

// The line time of one character at baud bit/s, truncated to whole nanoseconds. Zero when baud is 0,
// which the serving loop takes as "no pace".
PaceDuration ByteTime(uint32_t baud, const UartFrame& frame);

// The sending side: bytes leave one after the other, each delivered once its last bit is on the line.
class UartSender {
  public:
    // When the next byte is complete on the line: one byte time after it may start, which is once it is
    // ready and the byte before it is complete. The answer is fixed for that byte until Sent or Drop, so
    // a caller that asks again later (a thread that woke late) gets the same time, and the line keeps
    // its pace instead of drifting by the lateness.
    PaceTime NextByteDone(PaceTime ready, PaceDuration byteTime);
    // The byte NextByteDone timed has been delivered: the next one starts no earlier than its end.
    void Sent();
    // Forgets the byte in flight (it was lost, or the line went); the time the line is free stays.
    void Drop();
    // The end of the byte in flight, when one has been timed: a deadline for the serving loop.
    std::optional<PaceTime> InFlightDone() const { return inFlightDone_; }

  private:
    std::optional<PaceTime> inFlightDone_;
    PaceTime lineFreeAt_{};
};

// The receiving side: bytes that wait on the line are complete one byte time after the previous one
// ended, or one byte time after they arrived on an idle line. They are taken in batches, so a fast line
// does not cost a wake-up per byte.
class UartReceiver {
  public:
    // queued bytes (at least one is assumed) have been seen waiting at now. Notes a batch that starts
    // when the line is free (now, or the end of the last byte taken if that is later) and may be taken
    // once its last byte is complete: the batch spans at most maxBatch of line time (at least one byte)
    // and never more bytes than are queued, so the last byte of a command is taken exactly when the line
    // has carried it. byteTime must be positive.
    void NoteWaiting(PaceTime now, size_t queued, PaceDuration byteTime, PaceDuration maxBatch);
    // A batch is noted and not yet taken.
    bool Waiting() const { return batchStart_.has_value(); }
    // When the noted batch may be taken. Only meaningful while Waiting().
    PaceTime Due() const { return due_; }
    // How many bytes of the noted batch are complete at now: at least 1, at most limit. Requires
    // Waiting() and a positive byteTime.
    size_t Complete(PaceTime now, PaceDuration byteTime, size_t limit) const;
    // n bytes of the noted batch were taken (0: nothing could be read): the line is free once the nth
    // byte after the batch's start is complete. Ends the batch.
    void Took(size_t n, PaceDuration byteTime);
    // Ends the noted batch without taking anything (the pace was switched off, or the line went).
    void Reset() { batchStart_.reset(); }
    // When the last byte taken was complete.
    PaceTime LineFreeAt() const { return lineFreeAt_; }

  private:
    std::optional<PaceTime> batchStart_;
    PaceTime due_{};
    PaceTime lineFreeAt_{};
};

} // namespace ostrel::sim
