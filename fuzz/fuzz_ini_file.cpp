// The private-profile reader and writer over any file content.
#include "platform/ini_file.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)ostrel::IniLookup(text, "settings", "transponder_type", "");
    (void)ostrel::IniLookup(text, "COM_Settings", "Baudrate", "19200");
    const std::string updated = ostrel::IniUpdate(text, "settings", "ton", "03");
    bool found = false;
    if (ostrel::IniLookup(updated, "settings", "ton", "", &found) != "03" || !found) {
        __builtin_trap(); // what was written must read back
    }
    return 0;
}
