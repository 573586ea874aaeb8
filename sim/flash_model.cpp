/*
 * Models the reader's flash as bytes that start at 0xFF, plus one erased flag per erase unit. The
 * units are sectors of uneven size on the F401 and 2 KB pages on the L452. Erase resets a unit's
 * bytes and flags it, and Program only clears bits and only inside flagged units. Crc and
 * TrailerCrc let Verify compare an area with the four bytes at its end, and Preload and Read
 * ignore the flags.
 */
#include "flash_model.h"

#include "bootloader_protocol.h"

#include <array>

namespace ostrel::sim {
namespace {

// One F401 erase unit; units are numbered by their order in the table.
struct SectorSpec {
    uint32_t offset;  // from kFlashBase
    uint32_t size;    // bytes
    unsigned eraseMs; // typical erase time
};

// STM32F401 (512 KB): four 16 KB, one 64 KB and three 128 KB sectors.
constexpr std::array<SectorSpec, 8> kF401Sectors = {{
    {0x00000, 0x04000, 250},
    {0x04000, 0x04000, 250},
    {0x08000, 0x04000, 250},
    {0x0C000, 0x04000, 250},
    {0x10000, 0x10000, 550},
    {0x20000, 0x20000, 1000},
    {0x40000, 0x20000, 1000},
    {0x60000, 0x20000, 1000},
}};
constexpr uint32_t kF401Size = 0x80000;

// STM32L452 (512 KB): 2 KB pages, 22 ms each.
constexpr uint32_t kL452PageSize = 0x800;
constexpr uint32_t kL452Size = 0x80000;
constexpr unsigned kL452PageEraseMs = 22;

} // namespace

FlashModel::FlashModel(Cpu cpu) : cpu_(cpu) {
    // The bytes start all 0xFF but no unit is flagged, so a Program before any Erase gets
    // kNeedsErase.
    bytes_.assign(cpu == Cpu::Stm32F401 ? kF401Size : kL452Size, 0xFF);
    erased_.assign(UnitCount(), false);
}

size_t FlashModel::UnitCount() const {
    return cpu_ == Cpu::Stm32F401 ? kF401Sectors.size() : kL452Size / kL452PageSize;
}

size_t FlashModel::UnitOf(uint32_t offset) const {
    // L452 pages are equal in size, so offset 0x1000 is page 2.
    if (cpu_ == Cpu::Stm32L452) {
        return offset / kL452PageSize;
    }
    // Scans down from the highest sector and takes the first that starts at or below offset:
    // 0x30000 falls in sector 5, which starts at 0x20000.
    for (size_t i = kF401Sectors.size(); i-- > 0;) {
        if (offset >= kF401Sectors[i].offset) {
            return i;
        }
    }
    return 0;
}

unsigned FlashModel::EraseTimeMs(unsigned count, unsigned first) const {
    unsigned total = 0;
    // Units past the end add nothing, so the time may cover fewer units than asked.
    for (unsigned u = first; u < first + count && u < UnitCount(); ++u) {
        total += cpu_ == Cpu::Stm32F401 ? kF401Sectors[u].eraseMs : kL452PageEraseMs;
    }
    return total;
}

bool FlashModel::Erase(unsigned count, unsigned first) {
    // Comparing count with the units left after first keeps first + count from being computed.
    if (count == 0 || first >= UnitCount() || count > UnitCount() - first) {
        return false;
    }
    for (unsigned u = first; u < first + count; ++u) {
        uint32_t offset = 0;
        uint32_t size = 0;
        if (cpu_ == Cpu::Stm32F401) {
            offset = kF401Sectors[u].offset;
            size = kF401Sectors[u].size;
        } else {
            offset = u * kL452PageSize;
            size = kL452PageSize;
        }
        std::fill(bytes_.begin() + offset, bytes_.begin() + offset + size, uint8_t{0xFF});
        erased_[u] = true;
    }
    return true;
}

FlashModel::WriteResult FlashModel::Program(uint32_t address, std::span<const uint8_t> data) {
    // The range is checked by differences, not by adding address and length, so large values
    // cannot wrap.
    if (address < kFlashBase || address - kFlashBase > Size() ||
        data.size() > Size() - (address - kFlashBase)) {
        return WriteResult::kOutside;
    }
    const uint32_t offset = address - kFlashBase;
    // The first pass only checks, so a refused write changes no byte.
    for (size_t i = 0; i < data.size(); ++i) {
        if (!erased_[UnitOf(offset + static_cast<uint32_t>(i))]) {
            return WriteResult::kNeedsErase;
        }
        // 0xFF programs nothing; any other byte may only clear bits.
        if (data[i] != 0xFF && (bytes_[offset + i] & data[i]) != data[i]) {
            // A byte at 0xF0 takes 0x30, since 0xF0 & 0x30 = 0x30, but refuses 0x0F, whose bits
            // are cleared already.
            return WriteResult::kNotErased;
        }
    }
    for (size_t i = 0; i < data.size(); ++i) {
        // Programming ANDs, so a 0xFF in data leaves its byte as it was.
        bytes_[offset + i] &= data[i];
    }
    return WriteResult::kOk;
}

void FlashModel::Preload(uint32_t address, std::span<const uint8_t> data) {
    for (size_t i = 0; i < data.size(); ++i) {
        // Widened to 64 bits so address + i cannot wrap; bytes outside the flash are skipped, and
        // the erase flags are left as they were.
        const uint64_t a = static_cast<uint64_t>(address) + i;
        if (a >= kFlashBase && a - kFlashBase < Size()) {
            bytes_[a - kFlashBase] = data[i];
        }
    }
}

std::vector<uint8_t> FlashModel::Read(uint32_t address, uint32_t len) const {
    // Addresses outside the flash read as 0xFF.
    std::vector<uint8_t> out(len, 0xFF);
    for (uint32_t i = 0; i < len; ++i) {
        const uint64_t a = static_cast<uint64_t>(address) + i;
        if (a >= kFlashBase && a - kFlashBase < Size()) {
            out[i] = bytes_[a - kFlashBase];
        }
    }
    return out;
}

std::optional<uint32_t> FlashModel::Crc(uint32_t first, uint32_t end) const {
    if (first < kFlashBase || end < first || end - kFlashBase > Size()) {
        return std::nullopt;
    }
    const auto begin = bytes_.begin() + (first - kFlashBase);
    // end is exclusive: the span covers end - first bytes.
    return Crc32Mpeg2(kCrc32Init, std::span(begin, begin + (end - first)));
}

uint32_t FlashModel::AreaEnd(uint32_t areaStart) const {
    if (areaStart < kApplicationStart) {
        return kBootloaderEnd;
    }
    // The application ends where the reader's update tool puts its trailer: 512 KB on the F401,
    // 256 KB on the L452 (the upper half holds the reader's data pages).
    return cpu_ == Cpu::Stm32F401 ? kFlashBase + kF401Size : kFlashBase + 0x40000;
}

uint32_t FlashModel::TrailerCrc(uint32_t areaStart) const {
    // The last four bytes of the area, read most significant first.
    const auto tail = Read(AreaEnd(areaStart) - 4, 4);
    return static_cast<uint32_t>(tail[0]) << 24 | static_cast<uint32_t>(tail[1]) << 16 |
           static_cast<uint32_t>(tail[2]) << 8 | tail[3];
}

} // namespace ostrel::sim
