/*
 * Finds the first character of a UTF-8 text that cannot go to the reader and turns it into an
 * error. FindNonWireCharacter walks the text with WellFormedLength and stops at a malformed byte
 * or at any character that is multi-byte or outside 0x20 to 0x7E. DescribeWireFault renders that
 * fault and finds the character's bytes again from its position. CheckWireText and
 * CheckWireCommand wrap both into a Status.
 */
#include "base/wire_text.h"

#include "base/utf8.h"

#include <cerrno>
#include <cstdio>

namespace ostrel {

namespace {

// The code point of the well-formed character of length bytes at utf8[at].
uint32_t CodePointAt(std::string_view utf8, size_t at, size_t length) {
    const auto lead = static_cast<uint8_t>(utf8[at]);
    if (length == 1) {
        return lead;
    }
    // Indexed by sequence length, the mask keeps 5, 4 or 3 payload bits of the lead byte, and each
    // continuation byte adds 6 bits: C4 8D gives (0x04 << 6) | 0x0D = 0x10D.
    static constexpr uint8_t kLeadMask[] = {0, 0, 0x1F, 0x0F, 0x07};
    uint32_t code = lead & kLeadMask[length];
    for (size_t k = 1; k < length; ++k) {
        code = (code << 6) | (static_cast<uint8_t>(utf8[at + k]) & 0x3Fu);
    }
    return code;
}

// The short names of the control characters that matter on a serial line.
const char* ControlName(uint32_t c) {
    switch (c) {
    case 0x00:
        return "NUL";
    case 0x09:
        return "TAB";
    case 0x0A:
        return "LF";
    case 0x0D:
        return "CR";
    case 0x1B:
        return "ESC";
    case 0x7F:
        return "DEL";
    default:
        return nullptr;
    }
}

// The byte offset of the character at 1-based position, under the rule FindNonWireCharacter counts by.
size_t OffsetOf(std::string_view utf8, size_t position) {
    size_t at = 0;
    for (size_t n = 1; n < position && at < utf8.size(); ++n) {
        const size_t length = WellFormedLength(utf8, at);
        // A malformed byte advances by one, the same count FindNonWireCharacter uses, so a fault's
        // position leads back to the same bytes.
        at += length == 0 ? 1 : length;
    }
    return at;
}

} // namespace

std::optional<WireTextFault> FindNonWireCharacter(std::string_view utf8) {
    size_t position = 1;
    for (size_t at = 0; at < utf8.size(); ++position) {
        const size_t length = WellFormedLength(utf8, at);
        if (length == 0) {
            return WireTextFault{position, static_cast<uint8_t>(utf8[at]), true};
        }
        if (length > 1 || !IsWireCharacter(static_cast<unsigned char>(utf8[at]))) {
            return WireTextFault{position, CodePointAt(utf8, at, length), false};
        }
        at += length;
    }
    return std::nullopt;
}

std::string DescribeWireFault(std::string_view utf8, const WireTextFault& fault) {
    char code[32];
    if (fault.malformed) {
        std::snprintf(code, sizeof code, "byte 0x%02X", static_cast<unsigned>(fault.codePoint));
        return code;
    }
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(fault.codePoint));
    if (const char* name = ControlName(fault.codePoint)) {
        return std::string(code) + " (" + name + ")";
    }
    // C0 controls and the C1 range 0x80 to 0x9F have no glyph to show, so they get a generic label
    // instead of their text.
    if (fault.codePoint < 0x20 || (fault.codePoint >= 0x80 && fault.codePoint < 0xA0)) {
        return std::string(code) + " (a control character)";
    }
    // A printable character is shown as it was given; its bytes are well-formed UTF-8.
    const size_t at = OffsetOf(utf8, fault.position);
    return std::string(code) + " '" + std::string(utf8.substr(at, WellFormedLength(utf8, at))) + "'";
}

Status CheckWireText(std::string_view field, std::string_view text) {
    const auto fault = FindNonWireCharacter(text);
    if (!fault) {
        return {};
    }
    return Error(EINVAL, std::string(field) + ": character " + std::to_string(fault->position) + " is " +
                             DescribeWireFault(text, *fault) +
                             "; only printable ASCII (0x20-0x7E) can be sent to the reader");
}

Status CheckWireCommand(std::string_view field, std::string_view command) {
    // Only trailing CR and LF are dropped, in any number and order. A CR or LF anywhere before the
    // end still reaches CheckWireText and is refused.
    while (!command.empty() && (command.back() == '\r' || command.back() == '\n')) {
        command.remove_suffix(1);
    }
    return CheckWireText(field, command);
}

} // namespace ostrel
