/*
 * Searches console text for a needle with wrap-around, folding only ASCII capitals when case is
 * ignored, and tracks whether the console is held for a shown match.
 */
#include "app/find_model.h"

#include <string>

namespace ostrel {

namespace {

char16_t FoldAscii(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

std::u16string Folded(std::u16string_view text) {
    std::u16string out(text);
    for (char16_t& c : out) {
        c = FoldAscii(c);
    }
    return out;
}

} // namespace

std::optional<TextMatch> FindInText(std::u16string_view text, std::u16string_view what, size_t selStart,
                                    size_t selEnd, bool forward, bool matchCase) {
    if (what.empty()) {
        return std::nullopt;
    }
    // Both sides are folded alike, so positions in the copies equal positions in text; only A to Z
    // change, so lengths stay the same.
    const std::u16string haystack = matchCase ? std::u16string(text) : Folded(text);
    const std::u16string needle = matchCase ? std::u16string(what) : Folded(what);
    size_t at = std::u16string::npos;
    if (forward) {
        at = selEnd <= haystack.size() ? haystack.find(needle, selEnd) : std::u16string::npos;
        if (at == std::u16string::npos) {
            at = haystack.find(needle); // round from the top
        }
    } else {
        // rfind from selStart - 1 finds the last match starting before selStart; with selStart 0
        // nothing precedes, so the search wraps to the end at once.
        at = selStart > 0 ? haystack.rfind(needle, selStart - 1) : std::u16string::npos;
        if (at == std::u16string::npos) {
            at = haystack.rfind(needle); // round from the end
        }
    }
    if (at == std::u16string::npos) {
        return std::nullopt;
    }
    return TextMatch{at, what.size()};
}

void FindHold::Matched() {
    // Only the first match tells the host to hold; later matches keep the hold without repeating
    // it.
    if (!holding_) {
        holding_ = true;
        hold_(true);
    }
}

void FindHold::Closed() {
    holding_ = false;
    hold_(false);
}

} // namespace ostrel
