/*
 * Parses tag templates with one walker that hands literal characters and field names to two
 * callbacks. The problem check, the counter test and the expansion differ only in what those
 * callbacks do. Doubled braces stand for one literal brace, and each field must be serial, counter
 * or counter:0N.
 */
#include "station/tag_template.h"

namespace ostrel {
namespace {

constexpr std::string_view kSerialField = "serial";
constexpr std::string_view kCounterField = "counter";

// The zero-padded width a counter field asks for (0: none); -1 when name is no counter field.
int CounterWidth(std::string_view name) {
    if (name == kCounterField) {
        return 0;
    }
    const std::string_view padded = "counter:0";
    // Only "counter:0" followed by exactly one more character gets past this check: "counter:05"
    // gives 5, while "counter:012" is one character too long and gives -1.
    if (name.size() != padded.size() + 1 || name.substr(0, padded.size()) != padded) {
        return -1;
    }
    const char digit = name.back();
    // Digits 1 to 9 are the only widths accepted, so {counter:00} is an unknown field.
    return digit >= '1' && digit <= '0' + kMaxCounterWidth ? digit - '0' : -1;
}

// Walks text: literal characters to literal, each field's name to field. False at the first mistake,
// with why.
template <typename Literal, typename Field>
bool Walk(std::string_view text, Literal literal, Field field, std::string* why = nullptr) {
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Doubled braces are checked before anything else, so "{{" yields '{' and "}}" yields '}',
        // and the second brace is skipped.
        if ((c == '{' || c == '}') && i + 1 < text.size() && text[i + 1] == c) {
            literal(c);
            ++i;
            continue;
        }
        if (c == '}') {
            if (why != nullptr) {
                *why = "a '}' without its '{' (write '}}' for the brace itself)";
            }
            return false;
        }
        if (c != '{') {
            literal(c);
            continue;
        }
        // The first '}' after the '{' closes the field, so in "{a{b}" the name is "a{b" and it is
        // unknown.
        const size_t close = text.find('}', i);
        if (close == std::string_view::npos) {
            if (why != nullptr) {
                *why = "a '{' without its '}' (write '{{' for the brace itself)";
            }
            return false;
        }
        const std::string_view name = text.substr(i + 1, close - i - 1);
        if (name != kSerialField && CounterWidth(name) < 0) {
            if (why != nullptr) {
                *why = "unknown field {" + std::string(name) + "}: use {serial}, {counter} or {counter:05}";
            }
            return false;
        }
        field(name);
        // The loop's ++i then steps past the closing '}'.
        i = close;
    }
    return true;
}

} // namespace

bool IsTagTemplate(std::string_view text) {
    // Either brace counts, so text holding only a '}' is also treated as a template and gets
    // checked.
    return text.find_first_of("{}") != std::string_view::npos;
}

std::string TagTemplateProblem(std::string_view text) {
    std::string why;
    Walk(
        text, [](char) {}, [](std::string_view) {}, &why);
    return why;
}

bool UsesCounter(std::string_view text) {
    bool uses = false;
    // Once the walk stops at a mistake, field is not called again, so only counter fields before
    // that point count.
    Walk(
        text, [](char) {}, [&](std::string_view name) { uses = uses || CounterWidth(name) >= 0; });
    return uses;
}

std::string ExpandTagTemplate(std::string_view text, const std::string& serial, uint64_t counter) {
    std::string out;
    // On text that is not usable, out holds whatever was built up to the mistake.
    Walk(
        text, [&](char c) { out += c; },
        [&](std::string_view name) {
            if (name == kSerialField) {
                for (const char c : serial) {
                    // Blanks, control characters, DEL and any byte above 0x7F all become '_'.
                    out += c > ' ' && c < 0x7F ? c : '_';
                }
                return;
            }
            std::string digits = std::to_string(counter);
            const size_t width = static_cast<size_t>(CounterWidth(name));
            // Padding only widens: counter 42 with width 5 gives "00042", counter 123456 with
            // width 3 stays "123456", and width 0 adds no zeros.
            out += std::string(digits.size() < width ? width - digits.size() : 0, '0') + digits;
        });
    return out;
}

} // namespace ostrel
