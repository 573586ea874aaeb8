// The firmware image: an Intel HEX text turned into the list of flash blocks the bootloader link writes,
// in sending order. The record at the very start of the flash area is held back and written after all
// other data, so that an interrupted update never leaves a startable image; a trailer block with the
// CRC over the whole image closes the flash area.
#pragma once

#include "update/target_processor.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace ostrel {

// Where an image goes in flash and how the bootloader erases it, for one mode and processor.
// The layout for an application image (bootloaderMode false) or a new bootloader: the processor's row of
// kProcessors.
const FlashLayout& GetFlashLayout(bool bootloaderMode, TargetProcessor target);

// Room in the image table, the two closing entries (held-back block and trailer) included.
inline constexpr size_t kMaxImageBlocks = 40000;
// Data blocks that still leave room for the two closing entries.
inline constexpr size_t kMaxDataBlocks = kMaxImageBlocks - 2;
// Data bytes a block buffer holds (the most one record can carry).
inline constexpr size_t kBlockBufferSize = 255;
// Longer records are cut into blocks of at most this many bytes, so that each block fits one Write
// frame in either form (text frames carry two characters per byte in an 8-bit length).
inline constexpr size_t kMaxBlockData = 121;
// Characters a HEX file spends at most per block of the table: a record line carrying a full block
// (121 bytes: 255 characters with CR LF) after an extended address record of its own (17), with room
// to spare for blanks at line ends.
inline constexpr size_t kMaxHexCharsPerBlock = 400;
// The largest HEX file read (16 MB): a file with more text than a full block table needs holds more
// blocks than the bootloader can take, or is no firmware image, and is not read whole into memory.
inline constexpr size_t kMaxHexFileBytes = kMaxImageBlocks * kMaxHexCharsPerBlock;
// A short record is padded with 0xFF up to this many bytes; the record at the start address must
// carry exactly this many.
inline constexpr size_t kPaddedRecordLength = 16;

struct ImageBlock {
    uint32_t address = 0;                         // flash address of the first byte
    uint8_t length = 0;                           // valid bytes in data
    std::array<uint8_t, kBlockBufferSize> data{}; // bytes beyond length are 0xFF
};

enum class HexParseResult {
    Complete,      // the end-of-file record was reached
    FormatError,   // not a valid record (bad digit, checksum, start record not 16 bytes, address
                   // record whose count is not 2)
    OutOfRange,    // a data record outside the flash area
    Incomplete,    // the text ended without an end-of-file record
    OutOfMemory,   // the block table could not be allocated
    TooManyBlocks, // more data blocks than the table holds
    NoStartRecord, // no record at the start address
    Overlap,       // a block covers bytes an earlier block, the held-back block or the trailer covers
};

struct HexImage {
    HexParseResult result = HexParseResult::Incomplete;
    std::vector<ImageBlock> blocks; // sending order: data, held-back block, trailer
    uint32_t crc = 0;               // image CRC (also the trailer's content)
    size_t line = 0;                // 1-based line of the record that decided a failure, else 0
};

// Parses the text of a HEX file (8-bit characters, upper-case digits). Pure: reading the file is the
// caller's. Only a Complete result may be written to a reader.
HexImage ParseHexImage(std::string_view text, bool bootloaderMode, TargetProcessor target);

// A short English description of a result, for messages.
const char* HexParseResultText(HexParseResult result);

} // namespace ostrel
