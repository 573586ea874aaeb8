/*
 * Turns the command line's text into the bytes the link is given. In text mode that is the text
 * plus the chosen line ending; in hex mode it is pairs of hex digits folded into bytes.
 * LineEndingBytes supplies the ending for CommandBytes, and LineEndingName gives the label the
 * window lists for the same enum.
 */
#include "app/command_line_bytes.h"

#include <cerrno>
#include <optional>

namespace ostrel {

namespace {

// Gives the value 0..15 of one hex digit in either case. Anything else is nullopt, which
// CommandBytes reports with its position.
std::optional<int> HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return std::nullopt;
}

} // namespace

const char* LineEndingName(LineEnding ending) {
    switch (ending) {
    case LineEnding::Cr:
        return "CR";
    case LineEnding::Lf:
        return "LF";
    case LineEnding::CrLf:
        return "CR LF";
    case LineEnding::None:
        break;
    }
    return "none";
}

std::string_view LineEndingBytes(LineEnding ending) {
    switch (ending) {
    case LineEnding::Cr:
        return "\r";
    case LineEnding::Lf:
        return "\n";
    case LineEnding::CrLf:
        return "\r\n";
    case LineEnding::None:
        break;
    }
    return {};
}

Result<std::string> CommandBytes(std::string_view text, LineEnding ending, bool hexInput) {
    if (!hexInput) {
        std::string bytes(text);
        bytes += LineEndingBytes(ending);
        return bytes;
    }
    std::string bytes;
    std::optional<int> high;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A blank is skipped only between pairs. Inside a pair (high set) it falls through to
        // HexDigit and is refused, so "0 D" is an error.
        if (c == ' ' && !high) {
            continue;
        }
        const auto digit = HexDigit(c);
        if (!digit) {
            // The position counts from 1 and includes blanks: for "0D 0G" the "G" is reported at
            // position 5.
            return Error(EINVAL, "\"" + std::string(1, c) + "\" at position " + std::to_string(i + 1) +
                                     " is no hex digit (bytes are typed as pairs such as 0D)");
        }
        if (high) {
            const int byte = *high * 16 + *digit;
            // The link writes the low byte of each character: a byte above 0x7F goes as the character
            // U+0080..U+00FF, so that two typed bytes never merge into one character.
            if (byte < 0x80) {
                bytes += static_cast<char>(byte);
            } else {
                // A byte of 0x80 or more becomes two bytes. For "E9": high 14 and digit 9 give 233
                // = 0xE9, written as 0xC3 then 0xA9, the UTF-8 form of U+00E9.
                bytes += static_cast<char>(0xC0 | (byte >> 6));
                bytes += static_cast<char>(0x80 | (byte & 0x3F));
            }
            high.reset();
        } else {
            high = *digit;
        }
    }
    if (high) {
        return Error(EINVAL, "the last byte has one hex digit; each byte takes two (0D, not D)");
    }
    // This is reached only for empty or all-blank text, since every completed pair adds at least
    // one byte.
    if (bytes.empty()) {
        return Error(EINVAL, "no bytes typed");
    }
    return bytes;
}

} // namespace ostrel
