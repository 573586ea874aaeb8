// A wake-up that a thread blocked on its port waits on beside it (SerialPort::WaitForInputOrWake):
// another thread signals it to end the wait (a pause, an exit, a port replaced), so a quiet line costs
// no periodic wake-ups. An eventfd on Linux, a pipe on another Unix, a manual-reset event on Windows.
#pragma once

#include "platform/native_handle.h"

namespace ostrel {

// Waits without a limit (a wait's timeoutMs).
inline constexpr int kWaitNoLimit = -1;

// What ended a wait.
enum class WaitOutcome {
    kInput,    // the port has bytes to read
    kHangUp,   // the port reports a hang-up or an error (a vanished device)
    kWoken,    // the wake signal is set
    kTimedOut, // timeoutMs passed first
    kFailed,   // the wait itself failed; the caller treats it as a pass with nothing read
};

class WakeSignal {
  public:
    // Creates the signal. Should the system refuse one, Valid() is false and every wait wakes at least
    // every kFallbackTickMs instead, so a pause or an exit is still seen.
    WakeSignal();
    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;
    ~WakeSignal();

    bool Valid() const { return handle_ != kNoHandle; }
    // Sets the signal; it stays set until Clear. Callable from any thread, at any time.
    void Signal();
    // Clears the signal. Called by the waiting thread once a wait reported kWoken, before it looks at
    // the requests that caused it.
    void Clear();

    // Waits until the signal is set (kWoken; it stays set) or timeoutMs passes (kTimedOut; kWaitNoLimit:
    // no limit). kFailed when the wait itself failed.
    WaitOutcome Wait(int timeoutMs) const;
    // What a wait watches (the eventfd, the pipe's read end, the event handle), for the platform layer's
    // own waits that add it to theirs.
    NativeHandle Native() const { return handle_; }

    // How often a wait wakes when the system gave no signal.
    static constexpr int kFallbackTickMs = 10;

  private:
    NativeHandle handle_ = kNoHandle;
    // The pipe's write end, which Signal writes to; kNoHandle where handle_ serves both (eventfd, event).
    NativeHandle signalEnd_ = kNoHandle;
};

} // namespace ostrel
