// The one rule for text that goes to the reader on the wire: a command line, a settings value, tag data,
// a recipe value or a filled-in tag template holds printable ASCII only (0x20 to 0x7E). The reader's
// command language has no other bytes, and a character outside that range would reach the line as the
// low byte of its code point: U+010D as CR, U+010A as LF, so one value could carry a second command.
// Every front end asks this rule before anything is sent; the link asks it once more for each command.
#pragma once

#include "base/result.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

// The first character of a text that cannot go on the wire.
struct WireTextFault {
    size_t position = 0;    // 1-based, in characters (each malformed UTF-8 byte counts as one)
    uint32_t codePoint = 0; // the character, or the byte for a malformed one
    bool malformed = false; // a byte that starts no well-formed UTF-8 character
};

// Whether c may go on the wire inside a command: printable ASCII.
constexpr bool IsWireCharacter(unsigned char c) {
    return c >= 0x20 && c <= 0x7E;
}

// The first character of utf8 outside printable ASCII; nothing when every character may be sent.
std::optional<WireTextFault> FindNonWireCharacter(std::string_view utf8);

// The character a fault names as a person reads it: "U+010D 'č'", "U+000D (CR)", "byte 0xFF".
std::string DescribeWireFault(std::string_view utf8, const WireTextFault& fault);

// Refuses text for field unless every character is printable ASCII. The error (code EINVAL) names the
// field, the position and the character: "post_characters: character 5 is U+010D 'č'; only printable
// ASCII (0x20-0x7E) can be sent to the reader".
Status CheckWireText(std::string_view field, std::string_view text);

// The same for what is written in one go: printable ASCII, then only the line end (CR, or the CR and LF
// a console's typed Enter gives). A line end inside it would start a second command.
Status CheckWireCommand(std::string_view field, std::string_view command);

} // namespace ostrel
