// The reader's processors: the one enum that names them and the one table of what each is called (in
// the update dialog, `ostrel flash --target`, a recipe's target, the virtual reader's --cpu) and which
// marks in the bootloader's identification and in VER's reply stand for it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

// The reader's processor, as the update dialog's radio group numbers it.
enum class TargetProcessor : int { Stm32F401 = 0, Stm32L452 = 1 };

// Where an image goes in a processor's flash, how much is erased for it and where its CRC trailer lies.
struct FlashLayout {
    uint32_t startAddress;   // first byte of the area; the record here is held back
    uint32_t highestAddress; // highest accepted address of a record's first byte (inclusive)
    uint32_t paddingLimit;   // short records are padded to 16 bytes only below this address
    uint32_t trailerAddress; // where the CRC trailer goes
    uint8_t trailerLength;   // 4: the CRC; 8: four zero bytes, then the CRC
    uint8_t eraseCount;      // flash units to erase (sectors or 2 KB pages)
    uint8_t eraseFirst;      // first unit to erase
};

// Everything that differs between the processors: a third processor is one more row of kProcessors.
struct ProcessorInfo {
    TargetProcessor processor;
    const char* name; // the part's name as the user writes it
    // The short marks that name the part in the bootloader's identification and, alone or after
    // "STM32", in a word of VER's reply. The L401 is an F401 board of another series: it takes F401
    // images. Unused places are empty.
    std::array<const char*, 2> marks;
    FlashLayout application; // an application image: everything above the 64 KB the bootloader occupies
    FlashLayout bootloader;  // a new bootloader: the first 16 KB
};

// Every processor, in the update dialog's order (the order of TargetProcessor's values).
inline constexpr ProcessorInfo kProcessors[] = {
    {TargetProcessor::Stm32F401,
     "STM32F401",
     {"F401", "L401"},
     {0x08010000u, 0x08080000u, 0x0807FFFCu, 0x0807FFFCu, 4, 4, 4},
     {0x08000000u, 0x08003FFCu, 0x0807FFFCu, 0x08003FFCu, 4, 1, 0}},
    {TargetProcessor::Stm32L452,
     "STM32L452",
     {"L452", ""},
     {0x08010000u, 0x08040000u, 0x0803FFFCu, 0x0803FFF8u, 8, 0x60, 0x20},
     {0x08000000u, 0x08003FFCu, 0x0803FFFCu, 0x08003FF8u, 8, 8, 0}},
};
inline constexpr size_t kProcessorCount = std::size(kProcessors);

// The row of kProcessors that describes processor (its place in the table).
constexpr size_t ProcessorIndex(TargetProcessor processor) {
    for (size_t i = 0; i < kProcessorCount; ++i) {
        if (kProcessors[i].processor == processor) {
            return i;
        }
    }
    return 0;
}

// The processor chosen unless another is: the update dialog's first choice.
inline constexpr TargetProcessor kDefaultProcessor = kProcessors[0].processor;

// The processor's entry of kProcessors.
constexpr const ProcessorInfo& ProcessorInfoOf(TargetProcessor processor) {
    for (const ProcessorInfo& info : kProcessors) {
        if (info.processor == processor) {
            return info;
        }
    }
    return kProcessors[0];
}

// "STM32F401" or "STM32L452".
constexpr const char* ProcessorName(TargetProcessor processor) {
    return ProcessorInfoOf(processor).name;
}

// The processor a name stands for, whatever its case; nothing for any other text.
std::optional<TargetProcessor> ProcessorFromName(std::string_view name);

// The names joined for a message: "STM32F401 or STM32L452" (lastJoin " or "), or with ", " alone.
std::string ProcessorNameList(std::string_view lastJoin = " or ");

} // namespace ostrel
