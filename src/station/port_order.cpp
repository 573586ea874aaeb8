/*
 * Compares port names in natural order by walking both names in step, comparing digit runs by
 * value and every other byte on its own.
 */
#include "station/port_order.h"

#include <cctype>

namespace ostrel {
namespace {

bool IsDigit(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

// The run of digits at pos, without its leading zeros, and the run's whole length.
std::string_view DigitRun(std::string_view text, size_t pos, size_t& length) {
    size_t end = pos;
    while (end < text.size() && IsDigit(text[end])) {
        ++end;
    }
    length = end - pos;
    size_t first = pos;
    // At least one digit is kept, so "000" becomes "0".
    while (first + 1 < end && text[first] == '0') {
        ++first;
    }
    return text.substr(first, end - first);
}

} // namespace

bool NaturalLess(std::string_view a, std::string_view b) {
    size_t i = 0;
    size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (IsDigit(a[i]) && IsDigit(b[j])) {
            size_t lengthA = 0;
            size_t lengthB = 0;
            const std::string_view numberA = DigitRun(a, i, lengthA);
            const std::string_view numberB = DigitRun(b, j, lengthB);
            // With leading zeros gone, a shorter run is a smaller number: "ttyP9" comes before
            // "ttyP10".
            if (numberA.size() != numberB.size()) {
                return numberA.size() < numberB.size();
            }
            if (numberA != numberB) {
                return numberA < numberB;
            }
            // Equal values with different lengths are ordered by length, so "7" comes before "07"
            // and neither is equal to the other.
            if (lengthA != lengthB) {
                return lengthA < lengthB;
            }
            i += lengthA;
            j += lengthB;
            continue;
        }
        if (a[i] != b[j]) {
            return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
        }
        ++i;
        ++j;
    }
    // When one side runs out, the shorter remainder comes first: "ttyP" before "ttyP1". Two equal
    // names give false.
    return a.size() - i < b.size() - j;
}

} // namespace ostrel
