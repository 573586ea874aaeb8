// The bootloader's framed byte protocol as the reader's bootloader speaks it: frame layout, command and
// reply codes, the frame checksum, the image CRC and the hex text that Erase, Write text and Verify carry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace ostrel::sim {

inline constexpr uint8_t kStx = 0x02; // first byte of every frame
inline constexpr uint8_t kEtx = 0x03; // last byte of every frame

// Command codes the bootloader accepts.
inline constexpr uint8_t kCodeConnect = 0x06;     // also the ACK reply
inline constexpr uint8_t kCodeIdentify = 0xAC;    // also the DATA reply
inline constexpr uint8_t kCodeErase = 0xA1;       // count and first unit, 2 hex characters each
inline constexpr uint8_t kCodeWriteText = 0xA9;   // address as 8 hex characters, then 2 per data byte
inline constexpr uint8_t kCodeWriteBinary = 0xA6; // address as 4 bytes, most significant first, then data
inline constexpr uint8_t kCodeVerify = 0xA2;      // first and end address, 8 hex characters each
inline constexpr uint8_t kCodeStart = 0xA4;       // leave the bootloader for the application

// Reply codes.
inline constexpr uint8_t kReplyAck = 0x06;
inline constexpr uint8_t kReplyNack = 0x15;
inline constexpr uint8_t kReplyData = 0xAC;

// LEN counts the code and the payload; a frame is LEN + 4 bytes (STX, LEN, ..., checksum, ETX).
inline constexpr size_t kFrameOverhead = 4;

// One frame as received: its code and payload (checksum already checked).
struct Frame {
    uint8_t code = 0;
    std::vector<uint8_t> payload;
};

// XOR of the bytes.
uint8_t XorChecksum(std::span<const uint8_t> bytes);
// STX, LEN, code, payload, checksum, ETX. The payload must leave LEN within 255.
std::vector<uint8_t> BuildFrame(uint8_t code, std::span<const uint8_t> payload = {});

// CRC-32 with polynomial 0x04C11DB7, most significant bit first, no reflection, no final XOR
// (CRC-32/MPEG-2); start it at kCrc32Init.
inline constexpr uint32_t kCrc32Init = 0xFFFFFFFF;
uint32_t Crc32Mpeg2(uint32_t crc, std::span<const uint8_t> bytes);

// Upper-case hexadecimal text into bytes, two characters per byte; nullopt for an odd length or a
// character that is not 0-9 or A-F.
std::optional<std::vector<uint8_t>> DecodeHexText(std::span<const uint8_t> text);
// Eight hex characters, most significant first, as a 32-bit number.
std::optional<uint32_t> DecodeHexWord(std::span<const uint8_t> text);

// Collects frames from a byte stream. Bytes before an STX are skipped; a frame whose last byte is not
// ETX is dropped whole and the search restarts with the next STX; a frame with a bad checksum is reported as
// such so the caller can log it, but it gets no reply.
class FrameAssembler {
  public:
    enum class Result { kNone, kFrame, kBadChecksum, kBadEnd };

    // Takes one byte; kFrame when it completed a good frame (then Take() holds it).
    Result Push(uint8_t byte);
    // The frame Push just completed; valid once per kFrame.
    Frame Take() { return std::move(frame_); }
    // The raw bytes of the frame that Push just completed or dropped (for the log).
    const std::vector<uint8_t>& Raw() const { return raw_; }
    // Forgets a frame in progress (a restart, a line that went).
    void Clear();

  private:
    std::vector<uint8_t> buffer_;
    std::vector<uint8_t> raw_;
    Frame frame_;
};

} // namespace ostrel::sim
