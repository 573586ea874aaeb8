/*
 * Pure timing arithmetic for a UART line: one character's duration, a sender that fixes each
 * byte's end until Sent or Drop, and a receiver that batches waiting bytes.
 */
#include "uart_pacer.h"

#include <algorithm>

namespace ostrel::sim {

PaceDuration ByteTime(uint32_t baud, const UartFrame& frame) {
    if (baud == 0) {
        return PaceDuration(0);
    }
    constexpr long long kNanosecondsPerSecond = 1'000'000'000LL;
    // Multiplying before dividing keeps precision: 9600 baud with 8N1 (10 bits) gives 10e9/9600 =
    // 1041666 ns.
    return PaceDuration(kNanosecondsPerSecond * frame.Bits() / baud);
}

PaceTime UartSender::NextByteDone(PaceTime ready, PaceDuration byteTime) {
    // Only the first call for a byte computes its end; later calls return the stored time, so a
    // late caller does not shift it.
    if (!inFlightDone_) {
        inFlightDone_ = std::max(ready, lineFreeAt_) + byteTime;
    }
    return *inFlightDone_;
}

void UartSender::Sent() {
    if (inFlightDone_) {
        lineFreeAt_ = *inFlightDone_;
    }
    inFlightDone_.reset();
}

void UartSender::Drop() {
    inFlightDone_.reset();
}

void UartReceiver::NoteWaiting(PaceTime now, size_t queued, PaceDuration byteTime, PaceDuration maxBatch) {
    const auto start = std::max(now, lineFreeAt_);
    const long long waiting = static_cast<long long>(std::max<size_t>(queued, 1));
    // With a 1 ms maxBatch at 9600 baud, 1000000/1041666 is 0, so the batch is raised to one byte.
    const long long batch = std::max<long long>(1, std::min<long long>(waiting, maxBatch / byteTime));
    batchStart_ = start;
    due_ = start + batch * byteTime;
}

size_t UartReceiver::Complete(PaceTime now, PaceDuration byteTime, size_t limit) const {
    const long long complete = (now - *batchStart_) / byteTime;
    return static_cast<size_t>(std::clamp<long long>(complete, 1, static_cast<long long>(limit)));
}

void UartReceiver::Took(size_t n, PaceDuration byteTime) {
    if (n > 0 && batchStart_) {
        lineFreeAt_ = *batchStart_ + static_cast<long long>(n) * byteTime;
    }
    batchStart_.reset();
}

} // namespace ostrel::sim
