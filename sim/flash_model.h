// The reader processor's flash: its erase units per CPU, erase, programming with NOR rules (bits only go
// from 1 to 0, and only inside units erased since the bootloader started), and the image check that
// Verify makes against the trailer at the end of the image's area.
#pragma once

#include "update/target_processor.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace ostrel::sim {

// The reader's processor: the core's one enum, named by its table (ProcessorName, ProcessorFromName).
using Cpu = TargetProcessor;

inline constexpr uint32_t kFlashBase = 0x08000000;
// The application's area starts behind the 64 KB that hold the bootloader and its data.
inline constexpr uint32_t kApplicationStart = 0x08010000;
// The bootloader's own area: the first 16 KB.
inline constexpr uint32_t kBootloaderEnd = 0x08004000;

class FlashModel {
  public:
    enum class WriteResult { kOk, kOutside, kNotErased, kNeedsErase };

    // The part of cpu, blank (all 0xFF) and with no unit erased since start-up.
    explicit FlashModel(Cpu cpu);

    Cpu GetCpu() const { return cpu_; }
    // Erase units (sectors or pages) the part has.
    size_t UnitCount() const;
    // Bytes of flash from kFlashBase.
    uint32_t Size() const { return static_cast<uint32_t>(bytes_.size()); }
    // Milliseconds a real part takes to erase these units (typical data-sheet values).
    unsigned EraseTimeMs(unsigned count, unsigned first) const;

    // Erases count units from first; false (nothing erased) when they do not exist.
    bool Erase(unsigned count, unsigned first);
    // Programs data at address: every byte must lie in a unit erased since start-up, and no bit may
    // have to go from 0 to 1 (a 0xFF byte programs nothing, so padding may overlap programmed data).
    WriteResult Program(uint32_t address, std::span<const uint8_t> data);
    // Puts data into the part as it left the factory: no erase needed, no erase state changed.
    void Preload(uint32_t address, std::span<const uint8_t> data);
    // Copies len bytes from address (0xFF outside the part).
    std::vector<uint8_t> Read(uint32_t address, uint32_t len) const;
    // CRC-32/MPEG-2 over [first, end); nullopt when the range is not inside the part.
    std::optional<uint32_t> Crc(uint32_t first, uint32_t end) const;
    // The CRC that the image in the area starting at areaStart carries in its trailer (the last four bytes
    // of the area, most significant first).
    uint32_t TrailerCrc(uint32_t areaStart) const;
    // The end of the area that starts at areaStart (bootloader or application), exclusive.
    uint32_t AreaEnd(uint32_t areaStart) const;

  private:
    // The unit holding offset (from kFlashBase).
    size_t UnitOf(uint32_t offset) const;

    Cpu cpu_;
    std::vector<uint8_t> bytes_;
    std::vector<bool> erased_;
};

} // namespace ostrel::sim
