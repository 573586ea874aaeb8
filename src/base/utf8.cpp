#include "base/utf8.h"

#include <cstdint>

namespace ostrel {

namespace {

struct Character {
    uint32_t codePoint;
    size_t length; // bytes taken from the text, at least 1
};

bool IsContinuation(uint8_t b) {
    return (b & 0xC0u) == 0x80u;
}

// The character at text[i]. The allowed range of the second byte carries the shortest-form, surrogate
// and U+10FFFF limits (the well-formed byte sequences of Unicode, table 3-7).
Character NextCharacter(std::string_view text, size_t i) {
    const auto lead = static_cast<uint8_t>(text[i]);
    const Character asIs{lead, 1};
    size_t length = 0;
    uint8_t secondLow = 0x80;
    uint8_t secondHigh = 0xBF;
    uint32_t codePoint = 0;
    if (lead < 0x80) {
        return asIs;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0Fu;
        secondLow = lead == 0xE0 ? 0xA0 : 0x80;  // shorter forms are overlong
        secondHigh = lead == 0xED ? 0x9F : 0xBF; // D800..DFFF are surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07u;
        secondLow = lead == 0xF0 ? 0x90 : 0x80;  // shorter forms are overlong
        secondHigh = lead == 0xF4 ? 0x8F : 0xBF; // above U+10FFFF
    } else {
        return asIs; // continuation byte, C0, C1, F5..FF
    }
    if (text.size() - i < length) {
        return asIs;
    }
    const auto second = static_cast<uint8_t>(text[i + 1]);
    if (second < secondLow || second > secondHigh) {
        return asIs;
    }
    for (size_t k = 1; k < length; ++k) {
        const auto b = static_cast<uint8_t>(text[i + k]);
        if (!IsContinuation(b)) {
            return asIs;
        }
        codePoint = (codePoint << 6) | (b & 0x3Fu);
    }
    return {codePoint, length};
}

} // namespace

std::string LowBytes(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        const Character c = NextCharacter(utf8, i);
        out.push_back(static_cast<char>(c.codePoint & 0xFFu));
        i += c.length;
    }
    return out;
}

size_t CharacterCount(std::string_view utf8) {
    size_t count = 0;
    for (size_t i = 0; i < utf8.size(); ++count) {
        i += NextCharacter(utf8, i).length;
    }
    return count;
}

size_t WellFormedLength(std::string_view utf8, size_t at) {
    const Character c = NextCharacter(utf8, at);
    const bool malformed = c.length == 1 && c.codePoint >= 0x80;
    return malformed ? 0 : c.length;
}

} // namespace ostrel
