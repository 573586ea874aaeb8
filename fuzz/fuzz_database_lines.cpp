// The database listing splitter and spreadsheet writer over any reply text.
#include "reader/database_export.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// Each record line is split into cells, and any cell longer than kMaxFieldLength traps; the
// spreadsheet is then built from the same text, its result unused.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (std::string_view line : ostrel::SplitRecordLines(text)) {
        const ostrel::DatabaseRow row = ostrel::SplitRecordLine(line);
        for (const auto& cell : row) {
            if (cell.size() > ostrel::kMaxFieldLength) {
                __builtin_trap();
            }
        }
    }
    (void)ostrel::BuildDatabaseSpreadsheet(text);
    return 0;
}
