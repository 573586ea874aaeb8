/*
 * Looks up a processor by its name and lists the names, both by walking kProcessors in table
 * order.
 */
#include "update/target_processor.h"

#include "base/text.h"

namespace ostrel {

std::optional<TargetProcessor> ProcessorFromName(std::string_view name) {
    for (const ProcessorInfo& info : kProcessors) {
        if (EqualNoCase(name, info.name)) {
            return info.processor;
        }
    }
    return std::nullopt;
}

std::string ProcessorNameList(std::string_view lastJoin) {
    std::string out;
    for (size_t i = 0; i < std::size(kProcessors); ++i) {
        if (i > 0) {
            // With two rows, i is 1 and last, giving "STM32F401 or STM32L452"; any earlier join
            // uses ", ".
            out += i + 1 == std::size(kProcessors) ? lastJoin : std::string_view(", ");
        }
        out += kProcessors[i].name;
    }
    return out;
}

} // namespace ostrel
