/*
 * Builds Intel HEX records as text, each with its checksum, and from them a whole test image with
 * an address record, data records and the end record.
 */
#include "support/hex_text.h"

#include <cstdio>

namespace ostrel::test {

std::string HexRecord(uint8_t type, uint16_t offset, const std::vector<uint8_t>& data) {
    // The byte count, then the offset high byte first, then the type.
    std::vector<uint8_t> raw{static_cast<uint8_t>(data.size()), static_cast<uint8_t>(offset >> 8),
                             static_cast<uint8_t>(offset), type};
    raw.insert(raw.end(), data.begin(), data.end());
    uint8_t sum = 0;
    for (uint8_t b : raw) {
        sum = static_cast<uint8_t>(sum + b);
    }
    // The checksum is the two's complement of the byte sum, so all bytes together sum to 0 mod
    // 256; for the end record 00 00 00 01 the sum is 1, giving FF.
    raw.push_back(static_cast<uint8_t>(-sum));
    std::string text = ":";
    char digits[3];
    for (uint8_t b : raw) {
        std::snprintf(digits, sizeof digits, "%02X", b);
        text += digits;
    }
    return text + "\n";
}

std::string HexImageText(int blocks, uint8_t seed, int step, const std::string& extra) {
    // A type-4 record sets the upper address bits to 0x0801, so the data offsets count from
    // 0x08010000.
    std::string text = HexRecord(4, 0, {0x08, 0x01});
    for (int i = 0; i < blocks; ++i) {
        std::vector<uint8_t> data(16);
        for (size_t k = 0; k < data.size(); ++k) {
            // For example, seed 0x10, step 3, block 2 and k 1 give 0x10 + 6 + 1 = 0x17, taken mod
            // 256.
            data[k] = static_cast<uint8_t>(seed + i * step + static_cast<int>(k));
        }
        text += HexRecord(0, static_cast<uint16_t>(i * 16), data);
    }
    return text + extra + ":00000001FF\n";
}

} // namespace ostrel::test
