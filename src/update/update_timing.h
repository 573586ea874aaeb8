// Every wait and pause of a firmware update in one table: the hand-over's talk with the application, the
// bootloader's Connect and identification, the worker's steps and the check after Start. The constants are
// the defaults for a local line; UpdateWaits carries them through one update (tests inject short ones), and
// every reply window is widened by the round trip the update measured on its link (ReplyWindow), so a slow
// reader or a network port with tens of milliseconds each way is still answered in time. Every wait is
// bounded: a bootloader that stops answering ends the update with its reason, never a wait for ever.
#pragma once

#include <algorithm>
#include <cstdint>

namespace ostrel {

// --- the application, before "FLASH" ---
inline constexpr int kProbeAttempts = 3; // lone CRs sent to see whether the application answers
inline constexpr int kProbeWaitMs = 200; // for the answer to one probe
// The whole probe covers a reader that answers this late: a reply within it is a slow reader, not a
// bootloader that is already running.
inline constexpr int kProbeCoverMs = 1000;
inline constexpr int kVersionWaitMs = 500;      // for the answer to "VER" (plus the measured round trip)
inline constexpr int kFlashWaitMs = 1000;       // for the answer to "FLASH" (plus the measured round trip)
inline constexpr unsigned kSettleMs = 5;        // after a purge, before a command goes out
inline constexpr unsigned kBeforeFlashMs = 100; // between the answer to "VER" and "FLASH"
inline constexpr unsigned kRestartMs = 1000;    // for the reader to restart into its bootloader
inline constexpr unsigned kChannelMs = 500;     // for the Vrox to switch its channel (no answer comes)

// --- the bootloader's Connect and identification ---
inline constexpr int kConnectAttempts = 32;     // Connect frames before the bootloader counts as absent
inline constexpr int kConnectReplyMs = 100;     // for the ACK to one Connect before the round trip is known
inline constexpr unsigned kConnectPauseMs = 50; // after each unanswered Connect
inline constexpr unsigned kConnectedMs = 100;   // after the ACK, before Identify: the bootloader settles
inline constexpr int kIdentifyWaitMs = 200;     // for the identification text (plus the round trip)
// The longest round trip an update takes into account: a measurement beyond it (a bootloader that came
// up late rather than a slow line) is cut to it.
inline constexpr int kMaxRoundTripMs = 2000;
// Added to the measured round trip in every reply window: the scheduling of both ends.
inline constexpr int kRoundTripMarginMs = 50;

// --- the download worker ---
inline constexpr int kWorkerConnectAttempts = 10; // the worker's Connects before it gives up
inline constexpr int kConnectWaitMs = 50;         // for the ACK to Connect in the worker
inline constexpr int kEraseWaitMs = 5000;         // for the ACK to Erase
inline constexpr int kWriteWaitMs = 2000;         // for the ACK to a block
inline constexpr int kVerifyWaitMs = 5000;        // for the ACK to Verify
inline constexpr int kStartWaitMs = 1000;         // after Start, before the line goes back to the application
inline constexpr unsigned kEraseRetryMs = 100;    // between Erase attempts
inline constexpr unsigned kWriteRetryPauseMs = 200; // between Write (per block) or Verify attempts
inline constexpr unsigned kPassMs = 5;              // after a pass whose last wait was answered
inline constexpr unsigned kQuietPassMs = 500;       // after a pass whose last wait timed out
inline constexpr int kMaxAttempts = 4;              // Erase, Write (per block) and Verify attempts

// --- after Start: is the new application running? ---
inline constexpr int kStartedAttempts = 3;  // "VER" sent to the new application
inline constexpr int kStartedWaitMs = 1000; // for its answer (plus the measured round trip)

// The waits of one update; the defaults are the table above.
struct UpdateWaits {
    int probeAttempts = kProbeAttempts;
    int probeWaitMs = kProbeWaitMs;
    int probeCoverMs = kProbeCoverMs;
    int versionWaitMs = kVersionWaitMs;
    int flashWaitMs = kFlashWaitMs;
    unsigned restartMs = kRestartMs;
    int connectAttempts = kConnectAttempts;
    int connectReplyMs = kConnectReplyMs;
    unsigned connectPauseMs = kConnectPauseMs;
    int identifyWaitMs = kIdentifyWaitMs;
    int workerConnectAttempts = kWorkerConnectAttempts;
    int workerConnectWaitMs = kConnectWaitMs;
    int eraseWaitMs = kEraseWaitMs;
    int writeWaitMs = kWriteWaitMs;
    int verifyWaitMs = kVerifyWaitMs;
    int startWaitMs = kStartWaitMs;
    unsigned quietPassMs = kQuietPassMs;
    int startedAttempts = kStartedAttempts;
    int startedWaitMs = kStartedWaitMs;
};

// A reply window of baseMs on a link whose round trip was measured as roundTripMs (0: not measured, or a
// local line that answers at once): the base covers the peer's own work, the round trip the line.
inline int ReplyWindow(int baseMs, uint32_t roundTripMs) {
    if (roundTripMs == 0) {
        return baseMs;
    }
    return baseMs + static_cast<int>(std::min<uint32_t>(roundTripMs, kMaxRoundTripMs)) + kRoundTripMarginMs;
}

} // namespace ostrel
