// A wake-up that a thread blocking in poll() waits on beside its port: another thread signals it to end
// the wait (a pause, an exit, a port replaced), so a quiet line costs no periodic wake-ups.
#pragma once

namespace ostrel {

// Waits without a limit (WaitForInputOrWake's timeoutMs).
inline constexpr int kWaitNoLimit = -1;

// What ended a WaitForInputOrWake.
enum class WaitOutcome {
    kInput,    // the descriptor has bytes to read
    kHangUp,   // the descriptor reports a hang-up or an error (a vanished device)
    kWoken,    // the wake signal is set
    kTimedOut, // timeoutMs passed first
    kFailed,   // poll() itself failed (not EINTR); the caller treats it as a pass with nothing read
};

class WakeSignal {
  public:
    // Creates the signal (an eventfd). Should the system refuse one, Valid() is false and every wait
    // wakes at least every kFallbackTickMs instead, so a pause or an exit is still seen.
    WakeSignal();
    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;
    ~WakeSignal();

    bool Valid() const { return fd_ >= 0; }
    // Sets the signal; it stays set until Clear. Callable from any thread, at any time.
    void Signal();
    // Clears the signal. Called by the waiting thread once a wait reported kWoken, before it looks at
    // the requests that caused it.
    void Clear();

    // Waits until fd has input or hangs up, the signal is set, or timeoutMs passes (kWaitNoLimit: no
    // limit). fd < 0 waits for the signal (or the time-out) alone. A set signal ends the wait at once
    // and stays set. When several hold, a hang-up is reported first, then input, then the signal.
    WaitOutcome WaitForInputOrWake(int fd, int timeoutMs) const;

    // How often a wait wakes when the system gave no eventfd.
    static constexpr int kFallbackTickMs = 10;

  private:
    int fd_ = -1;
};

} // namespace ostrel
