// The reader's processors: the one enum that names them and the one table of what each is called (in
// the update dialog, `ostrel flash --target`, a recipe's target, the virtual reader's --cpu) and which
// marks in the bootloader's identification and in VER's reply stand for it.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

// The reader's processor, as the update dialog's radio group numbers it.
enum class TargetProcessor : int { Stm32F401 = 0, Stm32L452 = 1 };

struct ProcessorInfo {
    TargetProcessor processor;
    const char* name; // the part's name as the user writes it
    // The short marks that name the part in the bootloader's identification and, alone or after
    // "STM32", in a word of VER's reply. The L401 is an F401 board of another series: it takes F401
    // images. Unused places are empty.
    std::array<const char*, 2> marks;
};

// Every processor, in the update dialog's order.
inline constexpr ProcessorInfo kProcessors[] = {
    {TargetProcessor::Stm32F401, "STM32F401", {"F401", "L401"}},
    {TargetProcessor::Stm32L452, "STM32L452", {"L452", ""}},
};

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
