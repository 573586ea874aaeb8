// Reply recognition of the bootloader link: any bytes a reader (or line noise) may send.
#include "update/bootloader_link.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ostrel::BootloaderLink link([]() -> ostrel::SerialPort* { return nullptr; });
    // Feed in pieces of varying length, as reads deliver them.
    size_t pos = 0;
    while (pos < size) {
        const size_t piece = 1 + data[pos] % 17;
        const size_t n = pos + piece <= size ? piece : size - pos;
        link.HandleDownloadBytes(data + pos, n);
        pos += n;
    }
    (void)link.IdentificationText();
    return 0;
}
