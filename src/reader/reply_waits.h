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

// The waits above as one value that an operation is given: the reader's own by default; tests give a
// reader that stays silent shorter ones, instead of waiting out the reader's.
struct ReplyWaits {
    int tagMs = kTagTimeoutMs;
    int setupMs = kSetupTimeoutMs;
    int setupBluetoothMs = kSetupBluetoothTimeoutMs;
    int calibrationMs = kCalibrationTimeoutMs;
    int databaseMs = kDatabaseTimeoutMs;
};

} // namespace ostrel
