// The Intel HEX parser takes any file a user picks.
#include "update/hex_image.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    const bool bootloader = data[0] & 1;
    const auto target =
        (data[0] & 2) ? ostrel::TargetProcessor::Stm32L452 : ostrel::TargetProcessor::Stm32F401;
    const ostrel::HexImage image = ostrel::ParseHexImage(text, bootloader, target);
    if (image.result == ostrel::HexParseResult::Complete && image.blocks.empty()) {
        __builtin_trap(); // a complete image always carries at least its trailer
    }
    return 0;
}
