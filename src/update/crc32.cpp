#include "update/crc32.h"

#include <array>

namespace ostrel {

namespace {

// The generator polynomial, without its x^32 term.
constexpr uint32_t kPolynomial = 0x04C11DB7u;

// One entry per value of the top byte: its 8 shift steps done at once.
constexpr std::array<uint32_t, 256> MakeTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i << 24;
        for (int bit = 0; bit < 8; ++bit) {
            c = (c & 0x80000000u) ? (c << 1) ^ kPolynomial : c << 1;
        }
        table[i] = c;
    }
    return table;
}

constexpr auto kTable = MakeTable();

} // namespace

uint32_t Crc32Update(uint32_t crc, const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        crc = (crc << 8) ^ kTable[((crc >> 24) ^ bytes[i]) & 0xFFu];
    }
    return crc;
}

} // namespace ostrel
