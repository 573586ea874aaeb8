// The firmware update commands' decisions that do not need a reader: what `ostrel flash` exits with, and
// the JSON objects `flash --json` and `hex-info --json` print.
#pragma once

#include "base/result.h"
#include "update/hex_image.h"
#include "update/update_session.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace ostrel::cli {

// "0x" and eight upper-case hex digits.
std::string Hex32(uint32_t value);
// The first and last flash address a complete image writes.
std::pair<uint32_t, uint32_t> AddressRange(const HexImage& image);

// The exit status for an update's outcome: kExitOk exactly when the new firmware is in and started,
// kExitFailed for every other end. Depends on the outcome alone, never on a text shown for it.
int ExitCodeFor(UpdateOutcome outcome);

// Names in the JSON objects: "complete", "failed", "cancelled", "cannot-open-file", "image-rejected",
// "no-port-access", "connect-failed", "no-bootloader-communication", "wrong-target",
// "wrong-target-from-version", "not-started", "unexpected-reply", "line-not-restored".
const char* OutcomeName(UpdateOutcome outcome);
// "as-it-was", "bootloader", "new-firmware".
const char* ReaderLeftName(ReaderLeft reader);
// "complete", "format-error", "out-of-range", "incomplete", "out-of-memory", "too-many-blocks",
// "no-start-record", "overlap".
const char* ParseResultName(HexParseResult result);

// Everything `ostrel flash --json` reports about one run.
struct FlashReport {
    std::string file;
    std::string port;
    TargetProcessor target = kDefaultProcessor;
    bool bootloaderMode = false;
    uint32_t downloadBaud = kDefaultDownloadBaud;
    UpdateEnd end;                           // outcome, where the reader was left, image check, reply to VER
    std::string status;                      // the last status line the worker reported
    int percent = 0;                         // the last progress
    std::optional<std::string> bootloaderId; // the bootloader's identification text, when it gave one
    bool binaryWrites = false;               // the writes went (or would go) as Write binary frames
    std::string recovery;               // the command that finishes the update when the reader waits in its
                                        // bootloader; empty otherwise
    uint64_t totalMs = 0;               // from the start to the end
    std::optional<uint64_t> handoverMs; // from the start to the bootloader's ACK to Connect
    std::optional<uint64_t> downloadMs; // from that ACK to the end (what the elapsed time shows)
    DownloadRetries retries;            // what the worker had to repeat
    // Why the run failed where the end alone cannot say it (the port's own reason for not opening, a
    // traffic log that could not be written after a complete update); otherwise the error object comes
    // from the end (UpdateFailure).
    std::optional<Error> failure;
};

// The exit status of a flash run: kExitOk exactly when the JSON's "error" is null (no report.failure and
// no UpdateFailure of the end), kExitFailed otherwise.
int FlashExitCode(const FlashReport& report);

// "3 blocks retried, 1 erase retried": what the update had to repeat, for people; empty when nothing.
std::string RetriesText(const DownloadRetries& retries);

// The reason for a flash run's end in one line: the error message with its reason, for a failed worker
// the status line that says where it failed, for a cancel "cancelled"; empty when it is complete.
std::string FlashReason(const UpdateEnd& end, const std::string& status);

// {"command":"flash","outcome":..,"exit_code":..,"reason":..,"status":..,"percent":..,"reader_left":..,
//  "recovery":..,"file":..,"port":..,"target":..,"bootloader":..,"download_baud":..,
//  "image":{"result":..,"line":..,"crc":..,"blocks":..},
//  "reader":{"version":..,"processor":..,"bootloader_id":..,"binary_writes":..},
//  "durations_ms":{"total":..,"handover":..,"download":..},"retries":{"blocks":..,"erase":..,"verify":..},
//  "error":{"step":..,"message":..,"system":..,"subject":..}} on one line; what is not known is null
//  ("error" is null after a complete update).
std::string FlashJson(const FlashReport& report);

// Everything `ostrel hex-info --json` reports about one file.
struct HexInfoReport {
    std::string file;
    TargetProcessor target = TargetProcessor::Stm32F401;
    bool bootloaderMode = false;
    std::optional<std::string> openError; // the file could not be read: why
    HexImage image;                       // the parse (when the file was read)
};

// {"command":"hex-info","file":..,"target":..,"bootloader":..,"usable":..,"result":..,"reason":..,
//  "line":..,"blocks":..,"first":..,"last":..,"crc":..,"trailer":{"address":..,"length":..,"data":..},
//  "error":{"step":..,"message":..,"system":..,"subject":..}} on one line; addresses and the CRC as "0x"
// and eight hex digits; null where not known ("error" is null for a usable file).
std::string HexInfoJson(const HexInfoReport& report);

} // namespace ostrel::cli
