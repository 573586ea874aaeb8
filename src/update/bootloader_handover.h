// The hand-over from the reader application to its bootloader: the port at the application's rate, the
// probe with lone CRs (covering a reader that answers within a second), "VER" (whose reply is taken by its
// form, never a tag read, and, where it names the processor, must name the chosen one) and
// "FLASH" (or "FLASH 1"), the pause while the reader restarts, the switch to the download rate, the
// bootloader's Connect and its identification. Runs on the caller's thread and blocks for up to a few
// seconds; it shows and prints nothing.
#pragma once

#include "platform/com_settings.h"
#include "serial/serial_link.h"
#include "update/bootloader_link.h"
#include "update/download_rates.h"
#include "update/hex_image.h"
#include "update/update_timing.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace ostrel {

// Commands to the reader application.
inline constexpr const char* kCmdProbe = "\r";
inline constexpr const char* kCmdVersion = "VER\r";
inline constexpr const char* kCmdFlash = "FLASH\r";             // restart into the bootloader
inline constexpr const char* kCmdFlashBootloader = "FLASH 1\r"; // the same, to replace the bootloader
inline constexpr const char* kCmdVroxChannel = "0FLASH";        // + channel digit + CR: Vrox channel

// Marks in the bootloader's identification text (the processors' marks are in target_processor.h).
inline constexpr const char* kIdBinaryWrite = "-BFH"; // the bootloader takes Write binary frames

struct HandoverOptions {
    uint32_t applicationBaud = 38400;             // the reader application's line rate
    uint32_t downloadBaud = kDefaultDownloadBaud; // the line rate while the bootloader is spoken to
    TargetProcessor target = TargetProcessor::Stm32F401;
    bool bootloaderMode = false;    // "FLASH 1": the image replaces the bootloader itself
    std::optional<int> vroxChannel; // 1 to 4: the Vrox is switched to this channel first
    // Called with each command line just before it is sent to the application (CR, VER, FLASH), for
    // a traffic log; optional. Its replies reach the link's sinks as every line does.
    std::function<void(const std::string& command)> sent;
    UpdateWaits waits; // every wait and pause (update_timing.h); tests inject short ones
    // Called with what the hand-over noticed but went on with (a reader that answered late); optional.
    std::function<void(const std::string& note)> note;
};

enum class HandoverStatus {
    Ready,                     // the bootloader is connected and takes the image; its read thread runs
    NoPortAccess,              // the port could not be opened or could not take the line settings
    ConnectFailed,             // no ACK to any Connect
    NoBootloaderCommunication, // Identify was answered with an ACK, or not at all
    WrongTarget,               // the bootloader belongs to the other processor
    WrongTargetFromVersion,    // VER's reply names the other processor: FLASH was not sent, the
                               // application runs on with its receive thread
    Cancelled,                 // stop was requested before the bootloader was connected
    UnexpectedReply,           // VER or FLASH came back as the command itself (a line that echoes, no
                               // reader) or with the reader's error mark: the application runs on and
                               // its receive thread as well
};

// What the bootloader said about itself.
struct BootloaderIdentity {
    bool identified = false;     // it answered Identify with its text (a NACK: it does not say)
    bool targetAccepted = false; // identified, and the text names the chosen processor
    bool binaryWrites = false;   // identified, and the text says it takes Write binary frames
    std::string text;            // the identification text as it came
};

struct HandoverResult {
    HandoverStatus status = HandoverStatus::NoPortAccess;
    BootloaderIdentity identity;
    // The application's answer to "VER" without its line end; nothing when the application did not answer (or
    // a bootloader was listening).
    std::optional<std::string> versionReply;
    // The processor versionReply names (see ProcessorNamedBy); nothing when it names none.
    std::optional<TargetProcessor> versionProcessor;
    // "FLASH" (or "FLASH 1") went out: from here on the reader restarts into its bootloader.
    bool flashSent = false;
    // A bootloader acknowledged Connect: the reader is in its bootloader (whether or not it was flashed).
    bool bootloaderAnswered = false;
    // The port's line settings at the application rate, as prepared: the line to go back to after Start.
    ComSettings applicationLine;
    // Round trips measured on the link (0: not measured): from the first probe to the application's first
    // answer, and from a Connect on a quiet line to the bootloader's ACK. Every later reply window is
    // widened by them (ReplyWindow).
    uint32_t applicationRoundTripMs = 0;
    uint32_t bootloaderRoundTripMs = 0;
    // NoPortAccess: the port's own reason, when it gave one (a rate the server did not confirm).
    std::optional<Error> portError;
    // UnexpectedReply: the command ("VER" or "FLASH") and the line that came back for it; echoed: that
    // line was the command itself.
    std::string unexpectedCommand;
    std::string unexpectedLine;
    bool echoed = false;
};

// The processor a reply to "VER" names: a word (letters and digits between other characters) that is
// "STM32F401", "STM32L401" (an F401 board of another series), "F401" or "L401", or begins with
// "STM32F401" or "STM32L401" (a full part number such as STM32F401RET6), names the F401; one that is
// "STM32L452" or "L452", or begins with "STM32L452", names the L452. Case does not matter. Nothing when
// the reply names neither, or both. Hex numbers in the reply (an image CRC such as 12F40134) are words
// of their own and name nothing.
std::optional<TargetProcessor> ProcessorNamedBy(std::string_view versionReply);

// Hands the reader on serial's port over to its bootloader and connects link (which sends on the same
// port) to it. Every byte, wait and pause is as the reader expects them; the application's receive
// thread is stopped on the way and link's download read thread started. Status:
// - Ready: the download read thread runs; connected was called with the tick count (ms) of the
//   bootloader's ACK just before Identify went out.
// - WrongTargetFromVersion: the reply to "VER" names the other processor than options.target; the
//   hand-over ends right after that reply, before "FLASH": the reader runs its application, the port
//   stays at the application's rate and the receive thread runs.
// - UnexpectedReply: "VER" came back as itself (a line that echoes) or with the error mark, before
//   "FLASH"; or "FLASH" was refused with the error mark: the application runs on as with
//   WrongTargetFromVersion.
// - any other: link's read thread is stopped again; the port stays open at whatever rate it had.
// handingOver is called once, just before "FLASH" goes out, or, when the application did not answer
// (or did not answer "VER"), just before the first Connect: from then on the reader is asked to leave
// (or is found outside) its application.
// stop is looked at between the steps up to the connection: a requested stop ends with Cancelled.
HandoverResult HandOverToBootloader(SerialLink& serial, BootloaderLink& link, const HandoverOptions& options,
                                    std::stop_token stop = {},
                                    const std::function<void(uint32_t connectedAtMs)>& connected = {},
                                    const std::function<void()>& handingOver = {});

} // namespace ostrel
