// The small text helpers every module shares, held once so that copies cannot drift apart: blanks,
// trimming and ASCII case (section and key names, commands, processor names, list entries).
#pragma once

#include <string>
#include <string_view>

namespace ostrel {

// A blank as the C locale counts one: space, tab, line feed, vertical tab, form feed, carriage return.
constexpr bool IsBlank(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// text without its leading and trailing blanks.
std::string_view Trim(std::string_view text);

// Whether a and b are equal when ASCII letters are compared without case; other bytes compare as
// they are.
bool EqualNoCase(std::string_view a, std::string_view b);
// a before b (-1), equal (0) or after (1), ASCII letters compared as lower case, then the shorter first.
int CompareNoCase(std::string_view a, std::string_view b);

// text with ASCII letters in lower case (Lower) or upper case (Upper); other bytes unchanged.
std::string Lower(std::string_view text);
std::string Upper(std::string_view text);

} // namespace ostrel
