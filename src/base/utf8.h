// UTF-8 text as the reader takes it: one byte per character, the low byte of its code point.
//
// The rule for malformed input: a byte that does not start a well-formed, shortest-form sequence (a stray
// continuation byte, C0 or C1, F5 to FF, an overlong form, a surrogate, a code point above U+10FFFF, a
// sequence cut short) goes through as it is, one byte at a time, and decoding resumes at the next byte.
// So "\xC1\x81" gives C1 81, "\xF5\x80\x80\x80" gives F5 80 80 80 and "\xC3\xA9" gives E9.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ostrel {

// The low byte of every character of utf8, in order. Never fails.
std::string LowBytes(std::string_view utf8);

// The number of characters in utf8 under the same rule (each malformed byte counts as one), which is
// LowBytes(utf8).size(). Never fails.
size_t CharacterCount(std::string_view utf8);

// The length of the well-formed, shortest-form character that starts at utf8[at]: 1 for ASCII, 2 to 4
// for a multi-byte sequence, 0 when the byte there starts none (the malformed cases above). at must be
// below utf8.size().
size_t WellFormedLength(std::string_view utf8, size_t at);

} // namespace ostrel
