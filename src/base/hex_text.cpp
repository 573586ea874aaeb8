/*
 * Converts between bytes or numbers and upper-case hexadecimal text through one shared digit
 * table, and reads text back accepting only upper-case digits.
 */
#include "base/hex_text.h"

namespace ostrel {

namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

} // namespace

std::string HexBytes(const uint8_t* data, size_t size) {
    std::string out;
    out.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        // High nibble first: the byte 0xAB gives 'A' then 'B'.
        out.push_back(kDigits[data[i] >> 4]);
        out.push_back(kDigits[data[i] & 0x0F]);
    }
    return out;
}

std::string HexBytes(std::string_view bytes) {
    return HexBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

std::string HexNumber(uint32_t value, int digits) {
    if (digits <= 0) {
        return {};
    }
    std::string out(static_cast<size_t>(digits), '0');
    // Fills from the right and stops once value is zero, keeping the preset '0's: HexNumber(0x1F,
    // 4) writes F, then 1, giving "001F". Digits beyond the width are never written.
    for (size_t i = out.size(); i-- > 0 && value != 0;) {
        out[i] = kDigits[value & 0x0F];
        value >>= 4;
    }
    return out;
}

std::optional<uint8_t> UpperHexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return static_cast<uint8_t>(c - '0');
    }
    if (c >= 'A' && c <= 'F') {
        return static_cast<uint8_t>(c - 'A' + 10);
    }
    return std::nullopt;
}

std::optional<uint32_t> ParseUpperHex(std::string_view text) {
    // More than 8 digits cannot fit in 32 bits, so such text is refused before a shift could drop
    // high bits.
    if (text.empty() || text.size() > 8) {
        return std::nullopt;
    }
    uint32_t value = 0;
    for (char c : text) {
        const auto digit = UpperHexDigit(c);
        if (!digit) {
            return std::nullopt;
        }
        // Each digit moves the earlier ones up a nibble: "1F" gives 0x1, then 0x1F.
        value = value << 4 | *digit;
    }
    return value;
}

} // namespace ostrel
