// Hexadecimal text for bytes and numbers, as logs, byte protocols and reader commands show them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ostrel {

// Two upper-case hex digits per byte, no separator ("\x01\xAB" gives "01AB"). Never fails.
std::string HexBytes(std::string_view bytes);
std::string HexBytes(const uint8_t* data, size_t size);

// value in exactly `digits` upper-case hex digits with leading zeros; higher digits are cut
// (HexNumber(0x12345, 4) gives "2345"); no prefix. digits <= 0 gives "". Never fails.
std::string HexNumber(uint32_t value, int digits);

} // namespace ostrel
