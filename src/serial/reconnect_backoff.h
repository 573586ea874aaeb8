// How long to wait before the next attempt to open a lost port again: 5 ms after the first failure,
// doubling with each failure up to 2 s, back to the start once a port opened. A replugged USB adapter is
// found again at once, while a server that is down is not hammered with connections (ser2net stopped
// for 5 s sees a dozen attempts, not a thousand). The serial link's receive thread uses it for local and
// network ports alike, so the monitor and the window follow one rule.
#pragma once

#include <algorithm>
#include <cstdint>

namespace ostrel {

inline constexpr uint32_t kReconnectFirstMs = 5;
inline constexpr uint32_t kReconnectLimitMs = 2000;

class ReconnectBackoff {
  public:
    // The pause to take after a failed attempt; the next one is twice as long, up to the limit.
    uint32_t NextPauseMs() {
        const uint32_t pause = next_;
        next_ = std::min(next_ * 2, kReconnectLimitMs);
        return pause;
    }
    // An attempt succeeded: the next loss starts again with the shortest pause.
    void Reset() { next_ = kReconnectFirstMs; }

  private:
    uint32_t next_ = kReconnectFirstMs;
};

} // namespace ostrel
