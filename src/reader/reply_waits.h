// How long each reader operation waits for the reader's first reply line to a command: the reader
// application's own times, and the value that hands them (or shorter ones) to an operation.
#pragma once

namespace ostrel {

// In milliseconds.
inline constexpr int kTagTimeoutMs = 5500;            // every command of tag programming
inline constexpr int kSetupTimeoutMs = 1500;          // every setup step but the two Bluetooth ones
inline constexpr int kSetupBluetoothTimeoutMs = 3500; // "BT" and "BTM": the radio module answers slowly
inline constexpr int kCalibrationTimeoutMs = 5000;    // "RD 4"
inline constexpr int kDatabaseTimeoutMs = 3500;       // "SL" and "DL"
// After a wait that failed, how much longer a reply is listened for: one that comes then shows a slow
// reader, not an absent one, and the failure says so.
inline constexpr int kLateReplyWaitMs = 1000;

// The waits above as one value that an operation is given: the reader's own by default; tests give a
// reader that stays silent shorter ones, instead of waiting out the reader's.
struct ReplyWaits {
    int tagMs = kTagTimeoutMs;
    int setupMs = kSetupTimeoutMs;
    int setupBluetoothMs = kSetupBluetoothTimeoutMs;
    int calibrationMs = kCalibrationTimeoutMs;
    int databaseMs = kDatabaseTimeoutMs;
    int lateMs = kLateReplyWaitMs;

    // Every command's wait set to ms (a front end's --reply-wait, a test's short waits); the late
    // listening stays as it is.
    static ReplyWaits AllOf(int ms) {
        ReplyWaits waits;
        waits.tagMs = waits.setupMs = waits.setupBluetoothMs = waits.calibrationMs = waits.databaseMs = ms;
        return waits;
    }
};

} // namespace ostrel
