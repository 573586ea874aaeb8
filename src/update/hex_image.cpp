#include "update/hex_image.h"

#include "update/crc32.h"

#include <algorithm>
#include <array>
#include <map>
#include <new>
#include <optional>

namespace ostrel {

namespace {

// Intel HEX record types that change the image.
constexpr uint8_t kRecordData = 0x00;
constexpr uint8_t kRecordEndOfFile = 0x01;
constexpr uint8_t kRecordExtendedSegmentAddress = 0x02;
constexpr uint8_t kRecordExtendedLinearAddress = 0x04;

// Bytes of a record around its data: byte count, address high and low, type, checksum.
constexpr size_t kRecordOverhead = 5;

// The value of each upper-case hexadecimal digit, kNotADigit for every other character. Firmware files
// are written with upper-case digits; anything else is not a digit here (as UpperHexDigit has it). A
// table of our own: this is the parser's innermost step, two lookups per byte of a megabyte file.
constexpr uint8_t kNotADigit = 0xFF;
constexpr std::array<uint8_t, 256> MakeDigitTable() {
    std::array<uint8_t, 256> table{};
    table.fill(kNotADigit);
    for (int c = '0'; c <= '9'; ++c) {
        table[static_cast<size_t>(c)] = static_cast<uint8_t>(c - '0');
    }
    for (int c = 'A'; c <= 'F'; ++c) {
        table[static_cast<size_t>(c)] = static_cast<uint8_t>(c - 'A' + 10);
    }
    return table;
}
constexpr auto kDigitValue = MakeDigitTable();

// The byte at text[pos], text[pos + 1], or nothing when either is not a digit or missing.
std::optional<uint8_t> HexByte(std::string_view text, size_t pos) {
    if (pos + 1 >= text.size()) {
        return std::nullopt;
    }
    const uint8_t high = kDigitValue[static_cast<unsigned char>(text[pos])];
    const uint8_t low = kDigitValue[static_cast<unsigned char>(text[pos + 1])];
    if (high == kNotADigit || low == kNotADigit) {
        return std::nullopt;
    }
    return static_cast<uint8_t>(high << 4 | low);
}

// The flash bytes the blocks taken so far will write, as disjoint [first, end) ranges. Flash is written
// once after the erase: a byte written twice no longer holds what the image CRC covers, so the reader
// would fail its verification after it has been erased.
class CoveredRanges {
  public:
    // Takes [first, first + length); false, taking nothing, when it meets a range already taken.
    bool Take(uint32_t first, size_t length) {
        if (length == 0) {
            return true;
        }
        const uint64_t end = uint64_t{first} + length;
        auto next = ranges_.lower_bound(first);
        if (next != ranges_.end() && next->first < end) {
            return false;
        }
        if (next != ranges_.begin()) {
            const auto before = std::prev(next);
            if (before->second > first) {
                return false;
            }
            if (before->second == first) {
                // Records in address order continue the range before them: one entry, not one per record.
                before->second = end;
                return true;
            }
        }
        ranges_.emplace(first, end);
        return true;
    }

  private:
    std::map<uint32_t, uint64_t> ranges_;
};

class Parser {
  public:
    Parser(std::string_view text, const FlashLayout& layout) : text_(text), layout_(layout) {
        // The trailer's place is known before any record: a record over it is refused at its line.
        covered_.Take(layout_.trailerAddress, layout_.trailerLength);
    }

    HexImage Run() {
        try {
            image_.blocks.reserve(kMaxImageBlocks);
        } catch (const std::bad_alloc&) {
            return Fail(HexParseResult::OutOfMemory);
        }
        image_.crc = kCrc32Init;
        size_t pos = text_.find(':');
        if (pos == std::string_view::npos) {
            return Fail(HexParseResult::FormatError);
        }
        while (pos + 2 < text_.size()) {
            CountLineEnds(pos);
            if (auto result = Record(pos)) {
                if (*result != HexParseResult::Complete) {
                    return Fail(*result);
                }
                image_.result = HexParseResult::Complete;
                return std::move(image_);
            }
            pos = text_.find(':', pos + 1);
            if (pos == std::string_view::npos) {
                break;
            }
        }
        return Fail(HexParseResult::Incomplete);
    }

  private:
    // Counts the line ends from scanned_ up to end: LF, CR LF and a lone CR each end a line, so a file
    // with any of them gets the line numbers an editor shows.
    void CountLineEnds(size_t end) {
        for (size_t i = scanned_; i < end; ++i) {
            const char c = text_[i];
            const bool crLf = c == '\r' && i + 1 < text_.size() && text_[i + 1] == '\n';
            if (c == '\n' || (c == '\r' && !crLf)) {
                ++line_;
            }
        }
        scanned_ = end;
    }

    HexImage Fail(HexParseResult result) {
        HexImage failed;
        failed.result = result;
        failed.crc = image_.crc;
        const bool atRecord = result != HexParseResult::Incomplete && result != HexParseResult::OutOfMemory;
        failed.line = atRecord ? line_ + 1 : 0;
        failed.blocks = std::move(image_.blocks);
        return failed;
    }

    // Handles the record whose ':' is at pos; a result when it decides the parse.
    std::optional<HexParseResult> Record(size_t pos) {
        auto count = HexByte(text_, pos + 1);
        if (!count) {
            return HexParseResult::FormatError;
        }
        std::array<uint8_t, kBlockBufferSize + kRecordOverhead> record{};
        uint8_t sum = 0;
        for (size_t i = 0; i < *count + kRecordOverhead; ++i) {
            auto byte = HexByte(text_, pos + 1 + 2 * i);
            if (!byte) {
                return HexParseResult::FormatError;
            }
            record[i] = *byte;
            sum = static_cast<uint8_t>(sum + *byte);
        }
        if (sum != 0) {
            return HexParseResult::FormatError;
        }
        // A record shorter than 16 bytes reads as padded with 0xFF.
        std::array<uint8_t, kBlockBufferSize> data;
        data.fill(0xFF);
        std::copy_n(record.begin() + 4, *count, data.begin());
        const uint32_t offset = static_cast<uint32_t>(record[1] << 8 | record[2]);

        switch (record[3]) {
        case kRecordData:
            return DataRecord(upper_ + offset, *count, data);
        case kRecordEndOfFile:
            return EndOfFile();
        case kRecordExtendedLinearAddress:
            if (*count != 2) {
                return HexParseResult::FormatError;
            }
            upper_ = static_cast<uint32_t>(data[0]) << 24 | static_cast<uint32_t>(data[1]) << 16;
            return std::nullopt;
        case kRecordExtendedSegmentAddress:
            // Not used for this flash, but a malformed one says the file is damaged.
            return *count == 2 ? std::nullopt : std::optional(HexParseResult::FormatError);
        default:
            // Segment addresses and start addresses do not place anything in flash.
            return std::nullopt;
        }
    }

    std::optional<HexParseResult> DataRecord(uint32_t address, uint8_t count,
                                             const std::array<uint8_t, kBlockBufferSize>& data) {
        if (address == layout_.startAddress) {
            if (count != kPaddedRecordLength) {
                return HexParseResult::FormatError;
            }
            if (!covered_.Take(address, kPaddedRecordLength)) {
                return HexParseResult::Overlap;
            }
            heldBack_ = data;
            haveHeldBack_ = true;
            image_.crc = Crc32Update(image_.crc, data.data(), kPaddedRecordLength);
            return std::nullopt;
        }
        if (address < layout_.startAddress || address > layout_.highestAddress) {
            return HexParseResult::OutOfRange;
        }
        size_t length = count;
        if (length < kPaddedRecordLength && address + kPaddedRecordLength < layout_.paddingLimit) {
            length = kPaddedRecordLength;
        }
        const size_t pieces = length == 0 ? 1 : (length + kMaxBlockData - 1) / kMaxBlockData;
        if (image_.blocks.size() + pieces > kMaxDataBlocks) {
            return HexParseResult::TooManyBlocks;
        }
        if (!covered_.Take(address, length)) {
            return HexParseResult::Overlap;
        }
        // Every record makes at least one block, even one left without data above the padding limit.
        size_t done = 0;
        do {
            ImageBlock& block = image_.blocks.emplace_back();
            const size_t n = std::min(kMaxBlockData, length - done);
            block.address = address + static_cast<uint32_t>(done);
            block.length = static_cast<uint8_t>(n);
            block.data.fill(0xFF);
            std::copy_n(data.begin() + static_cast<long>(done), n, block.data.begin());
            done += n;
        } while (done < length);
        image_.crc = Crc32Update(image_.crc, data.data(), length);
        return std::nullopt;
    }

    HexParseResult EndOfFile() {
        if (!haveHeldBack_) {
            return HexParseResult::NoStartRecord;
        }
        ImageBlock& held = image_.blocks.emplace_back();
        held.address = layout_.startAddress;
        held.length = static_cast<uint8_t>(kPaddedRecordLength);
        held.data.fill(0xFF);
        std::copy_n(heldBack_.begin(), kPaddedRecordLength, held.data.begin());

        ImageBlock& trailer = image_.blocks.emplace_back();
        trailer.address = layout_.trailerAddress;
        trailer.length = layout_.trailerLength;
        trailer.data.fill(0xFF);
        std::fill_n(trailer.data.begin(), layout_.trailerLength, uint8_t{0});
        const size_t at = layout_.trailerLength - 4u;
        for (size_t i = 0; i < 4; ++i) {
            trailer.data[at + i] = static_cast<uint8_t>(image_.crc >> (24 - 8 * i));
        }
        return HexParseResult::Complete;
    }

    std::string_view text_;
    const FlashLayout& layout_;
    HexImage image_;
    uint32_t upper_ = 0;
    std::array<uint8_t, kBlockBufferSize> heldBack_{};
    bool haveHeldBack_ = false;
    CoveredRanges covered_;
    size_t line_ = 0;
    size_t scanned_ = 0;
};

} // namespace

const FlashLayout& GetFlashLayout(bool bootloaderMode, TargetProcessor target) {
    const ProcessorInfo& info = ProcessorInfoOf(target);
    return bootloaderMode ? info.bootloader : info.application;
}

HexImage ParseHexImage(std::string_view text, bool bootloaderMode, TargetProcessor target) {
    return Parser(text, GetFlashLayout(bootloaderMode, target)).Run();
}

const char* HexParseResultText(HexParseResult result) {
    switch (result) {
    case HexParseResult::Complete:
        return "complete";
    case HexParseResult::FormatError:
        return "format error";
    case HexParseResult::OutOfRange:
        return "address out of range";
    case HexParseResult::Incomplete:
        return "incomplete (no end-of-file record)";
    case HexParseResult::OutOfMemory:
        return "out of memory";
    case HexParseResult::TooManyBlocks:
        return "too many data blocks";
    case HexParseResult::NoStartRecord:
        return "no record at the start address";
    case HexParseResult::Overlap:
        return "overlapping blocks (flash written twice)";
    }
    return "";
}

} // namespace ostrel
