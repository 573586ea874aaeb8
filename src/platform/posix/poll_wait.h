// The one poll() that waits on a descriptor and a wake signal together, shared by the serial port, the
// shutdown watch and the wake signal's own wait (posix/poll_wait.cpp, which also holds WakeSignal::Wait).
#pragma once

#include "platform/wake_signal.h"

namespace ostrel::detail {

// The descriptor a NativeHandle holds on a Unix.
inline int FdOf(NativeHandle handle) {
    return static_cast<int>(handle);
}

// Waits until fd has input or hangs up, wake is set, or timeoutMs passes (kWaitNoLimit: no limit).
// fd < 0 waits for the signal (or the time-out) alone. A set signal ends the wait at once and stays set.
// When several hold, a hang-up is reported first, then input, then the signal. Without a valid signal
// the wait ends at least every WakeSignal::kFallbackTickMs (kTimedOut). An interrupted poll() counts as
// kTimedOut; any other failure of poll() is kFailed.
WaitOutcome PollForInputOrWake(int fd, const WakeSignal& wake, int timeoutMs);

} // namespace ostrel::detail
