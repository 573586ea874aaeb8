// Hexadecimal text for bytes and numbers, as logs, byte protocols and reader commands show them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

// Two upper-case hex digits per byte, no separator ("\x01\xAB" gives "01AB"). Never fails.
std::string HexBytes(std::string_view bytes);
std::string HexBytes(const uint8_t* data, size_t size);

// value in exactly `digits` upper-case hex digits with leading zeros; higher digits are cut
// (HexNumber(0x12345, 4) gives "2345"); no prefix. digits <= 0 gives "". Never fails.
std::string HexNumber(uint32_t value, int digits);

// Reading hex text back. Only upper-case digits count: firmware files, bootloader frames and the
// settings file are written that way, and a lower-case letter there means the text is damaged.

// The value of '0'..'9' or 'A'..'F'; nothing for any other character.
std::optional<uint8_t> UpperHexDigit(char c);
// The number that text spells in upper-case hex digits; nothing when text is empty, longer than 8
// digits, or holds any other character.
std::optional<uint32_t> ParseUpperHex(std::string_view text);

} // namespace ostrel
