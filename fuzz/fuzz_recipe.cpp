// The station's recipe parser over any file content: it must end with steps that each carry their line,
// or with an error that names a line (or says the recipe is empty or too large).
#include "station/recipe.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto recipe = ostrel::ParseRecipe(text);
    if (!recipe) {
        const std::string& why = recipe.error().text;
        if (why.rfind("line ", 0) != 0 && why.rfind("the recipe ", 0) != 0) {
            __builtin_trap(); // every refusal says where
        }
        return 0;
    }
    if (recipe->steps.empty()) {
        __builtin_trap(); // a recipe without steps is refused
    }
    for (const auto& step : recipe->steps) {
        if (step.line <= 0) {
            __builtin_trap();
        }
    }
    return 0;
}
