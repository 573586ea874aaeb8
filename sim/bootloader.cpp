/*
 * Decides the bootloader's reply to each checked frame. Handle dispatches on the command code. It
 * answers Connect, Identify and Start itself and passes Erase, Write and Verify to helpers, which
 * decode their hex or binary parameters and act on the flash model. Each reply is an ACK, NACK or
 * DATA frame with a delay and a note for the log. The fault plan is consulted only for write
 * frames, and the caller applies the delay and the switch to the application.
 */
#include "bootloader.h"

#include "base/hex_text.h"

#include <cmath>
#include <cstdio>
#include <span>

namespace ostrel::sim {
namespace {

constexpr const char* kBootloaderVersion = "OSTREL-BL 2.04";
// The bootloader needs a moment to jump into the application after it acknowledged Start.
constexpr unsigned kStartDelayMs = 20;

// Reply frames without payload; Ack() gives the bytes 02 01 06 06 03.
std::vector<uint8_t> Ack() {
    return BuildFrame(kReplyAck);
}
std::vector<uint8_t> Nack() {
    return BuildFrame(kReplyNack);
}

// The log's wording for a refused write; the empty string is reached only by a value outside the
// four listed.
const char* WriteResultText(FlashModel::WriteResult r) {
    switch (r) {
    case FlashModel::WriteResult::kOk:
        return "written";
    case FlashModel::WriteResult::kOutside:
        return "outside the flash";
    case FlashModel::WriteResult::kNotErased:
        return "not erased";
    case FlashModel::WriteResult::kNeedsErase:
        return "outside the erased area";
    }
    return "";
}

} // namespace

Bootloader::Bootloader(const BootloaderOptions& options, FlashModel& flash, const FaultPlan& faults)
    : options_(options), flash_(flash), faults_(faults) {}

std::string Bootloader::Identification() const {
    std::string text = std::string(kBootloaderVersion) + " " + ProcessorName(options_.cpu);
    if (options_.binary) {
        text += "-BFH";
    }
    return text;
}

BootloaderReply Bootloader::Handle(const Frame& frame) {
    switch (frame.code) {
    case kCodeConnect:
        return {Ack(), 0, false, "connect"};
    case kCodeIdentify: {
        const std::string id = Identification();
        return {BuildFrame(kReplyData, std::span(reinterpret_cast<const uint8_t*>(id.data()), id.size())), 0,
                false, "identify"};
    }
    case kCodeErase:
        return Erase(frame);
    case kCodeWriteText:
    case kCodeWriteBinary:
        return Write(frame);
    case kCodeVerify:
        return Verify(frame);
    case kCodeStart:
        // The ACK goes out after kStartDelayMs, and startApplication asks the serving loop to
        // leave the bootloader.
        return {Ack(), kStartDelayMs, true, "start application"};
    default:
        return {Nack(), 0, false, "unknown command"};
    }
}

BootloaderReply Bootloader::Erase(const Frame& frame) {
    const auto params = DecodeHexText(frame.payload);
    if (!params || params->size() != 2) {
        return {Nack(), 0, false, "erase: malformed parameters"};
    }
    const unsigned count = (*params)[0];
    const unsigned first = (*params)[1];
    // The busy time is computed before erasing, from the data-sheet times scaled and rounded: on
    // the F401, count 2 from sector 4 gives 550 + 1000 = 1550 ms at scale 1, and 0 at scale 0.
    const unsigned busyMs =
        static_cast<unsigned>(std::lround(flash_.EraseTimeMs(count, first) * options_.eraseTimeScale));
    if (!flash_.Erase(count, first)) {
        return {Nack(), 0, false, "erase: no such units"};
    }
    return {Ack(), busyMs, false, "erase " + std::to_string(count) + " from " + std::to_string(first)};
}

BootloaderReply Bootloader::Write(const Frame& frame) {
    // Counted before any check, so malformed and refused frames take a number too; the fault
    // plan's nth write is this count, starting at 1.
    ++writes_;
    uint32_t address = 0;
    std::vector<uint8_t> data;
    const std::span<const uint8_t> payload(frame.payload);
    if (frame.code == kCodeWriteText) {
        if (payload.size() < 8) {
            return {Nack(), 0, false, "write: short frame"};
        }
        // Text form: 8 hex characters of address, then 2 per byte, so 08004000AB12 writes AB 12 at
        // 0x08004000.
        const auto a = DecodeHexWord(payload.first(8));
        auto d = DecodeHexText(payload.subspan(8));
        if (!a || !d) {
            return {Nack(), 0, false, "write: malformed hex"};
        }
        address = *a;
        data = std::move(*d);
    } else {
        if (payload.size() < 4) {
            return {Nack(), 0, false, "write: short frame"};
        }
        // Binary form: 4 address bytes most significant first, 08 00 40 00 giving 0x08004000, then
        // the raw data.
        address = static_cast<uint32_t>(payload[0]) << 24 | static_cast<uint32_t>(payload[1]) << 16 |
                  static_cast<uint32_t>(payload[2]) << 8 | payload[3];
        data.assign(payload.begin() + 4, payload.end());
    }
    const std::string where = "write " + std::to_string(data.size()) + " at " + HexNumber(address, 8);
    // Injected refusals come before programming, so a refused frame leaves the flash unchanged.
    if (faults_.NacksWrite(writes_)) {
        return {Nack(), 0, false, where + ": refused (fault injection)"};
    }
    const auto result = flash_.Program(address, data);
    if (result != FlashModel::WriteResult::kOk) {
        return {Nack(), 0, false, where + ": " + WriteResultText(result)};
    }
    return {Ack(), 0, false, where};
}

BootloaderReply Bootloader::Verify(const Frame& frame) {
    const std::span<const uint8_t> payload(frame.payload);
    if (payload.size() != 16) {
        return {Nack(), 0, false, "verify: malformed parameters"};
    }
    const auto first = DecodeHexWord(payload.first(8));
    const auto end = DecodeHexWord(payload.subspan(8));
    if (!first || !end) {
        return {Nack(), 0, false, "verify: malformed hex"};
    }
    // The CRC runs from first up to but not including end; nullopt when that range leaves the
    // flash.
    const auto crc = flash_.Crc(*first, *end);
    if (!crc) {
        return {Nack(), 0, false, "verify: range outside the flash"};
    }
    // Compared with the 4 bytes stored at the end of first's area, so the image's own trailer must
    // be written for Verify to answer ACK.
    const uint32_t expected = flash_.TrailerCrc(*first);
    const std::string what = "verify " + HexNumber(*first, 8) + ".." + HexNumber(*end, 8) + " crc " +
                             HexNumber(*crc, 8) + " trailer " + HexNumber(expected, 8);
    return {*crc == expected ? Ack() : Nack(), 0, false, what};
}

} // namespace ostrel::sim
