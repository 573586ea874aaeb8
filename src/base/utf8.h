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

} // namespace ostrel
