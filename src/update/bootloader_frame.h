// The reader bootloader's frame protocol: 0x02, LEN, code, payload, XOR checksum, 0x03, where LEN counts
// the code and the payload. Frames are built here as byte vectors; sending them is the link's work.
#pragma once

#include "update/hex_image.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// Frame delimiters.
inline constexpr uint8_t kFrameStart = 0x02; // first byte of every frame
inline constexpr uint8_t kFrameEnd = 0x03;   // last byte of every frame
// Bytes of a frame around code and payload: start, LEN, checksum, end.
inline constexpr size_t kFrameOverhead = 4;

// Command codes sent to the bootloader.
inline constexpr uint8_t kCmdConnect = 0x06;     // makes contact; answered with ACK
inline constexpr uint8_t kCmdIdentify = 0xAC;    // asks for the identification text (DATA)
inline constexpr uint8_t kCmdErase = 0xA1;       // erases flash units: count and first, as hex text
inline constexpr uint8_t kCmdWriteText = 0xA9;   // writes a block: address and data as hex text
inline constexpr uint8_t kCmdWriteBinary = 0xA6; // writes a block: address and data as raw bytes
inline constexpr uint8_t kCmdVerify = 0xA2;      // checks the image between two addresses
inline constexpr uint8_t kCmdStart = 0xA4;       // leaves the bootloader for the application

// Reply codes from the bootloader.
inline constexpr uint8_t kReplyAck = 0x06;  // command done
inline constexpr uint8_t kReplyNack = 0x15; // command refused
inline constexpr uint8_t kReplyData = 0xAC; // identification text in the payload

using Frame = std::vector<uint8_t>;

// XOR of count bytes.
uint8_t XorChecksum(const uint8_t* bytes, size_t count);

// A frame around code and payload; nothing when code and payload do not fit the 8-bit LEN.
std::optional<Frame> BuildFrame(uint8_t code, const std::vector<uint8_t>& payload);
// A command without payload: 02 01 code code 03.
Frame BuildCommandFrame(uint8_t code);
// Erase: count and first unit as two hex characters each.
Frame BuildEraseFrame(uint8_t count, uint8_t first);
// Write text: address as 8 hex characters, then 2 per data byte (blocks of up to kMaxBlockData bytes).
Frame BuildWriteTextFrame(const ImageBlock& block);
// Write binary: address as 4 bytes, most significant first, then the data bytes.
Frame BuildWriteBinaryFrame(const ImageBlock& block);
// Verify: first and end address, 8 hex characters each.
Frame BuildVerifyFrame(uint32_t firstAddress, uint32_t endAddress);

} // namespace ostrel
