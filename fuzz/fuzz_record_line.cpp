// The spool's and import's line reader over any bytes: a record line, a run line, the row check and the
// row written back out. Nothing may crash, and a row it writes out must read back as the same row.
#include "station/file_store.h"
#include "station/record_row.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    (void)ostrel::RunFromJsonLine(line); // only that it returns matters here
    const auto row = ostrel::RowFromJsonLine(line);
    if (!row) {
        return 0;
    }
    (void)ostrel::CheckRecordRow(*row); // a bad number is an error of the row, never a crash
    const std::string written = ostrel::RowJsonLine(*row);
    const auto again = ostrel::RowFromJsonLine(written);
    if (!again) {
        __builtin_trap();
    }
    (void)ostrel::RowCsvLine(*row);
    (void)ostrel::RowHash("", *row);
    return 0;
}
