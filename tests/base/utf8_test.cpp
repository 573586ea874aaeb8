/*
 * Tests LowBytes and CharacterCount. Each well-formed UTF-8 character becomes one byte, the low
 * eight bits of its code point. Each byte of a malformed sequence passes through as a character of
 * its own, so the character count equals the length of LowBytes in every row.
 */
#include "base/utf8.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

struct Utf8Case {
    const char* name;
    std::string text;
    std::string lowBytes;
};

class LowBytesRule : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(LowBytesRule, KeepsTheLowByteOfEachCharacterAndPassesMalformedBytesThrough) {
    const Utf8Case& c = GetParam();
    EXPECT_EQ(LowBytes(c.text), c.lowBytes);
    // Holds in every row, malformed ones included, since each byte passed through counts as one
    // character.
    EXPECT_EQ(CharacterCount(c.text), c.lowBytes.size());
}

// U+00E9 gives E9, the euro U+20AC gives AC, U+1F600 gives 00, and U+10FFFF and U+D7FF both give
// FF. Overlong forms, surrogates, leads F5 and FF, code points above U+10FFFF, a cut sequence and
// a stray continuation are copied byte for byte; in C3 C3 A9 the first C3 passes through and the
// decoding restarts at the second, giving C3 E9.
INSTANTIATE_TEST_SUITE_P(
    Table, LowBytesRule,
    ::testing::Values(
        Utf8Case{"PlainAscii", "SETUP 1\r", "SETUP 1\r"}, Utf8Case{"Empty", "", ""},
        Utf8Case{"TwoByteEAcute", "\xC3\xA9", "\xE9"}, Utf8Case{"ThreeByteEuro", "\xE2\x82\xAC", "\xAC"},
        Utf8Case{"FourByteEmoji", "\xF0\x9F\x98\x80", std::string(1, '\0')},
        Utf8Case{"HighestCodePoint", "\xF4\x8F\xBF\xBF", "\xFF"},
        Utf8Case{"OverlongC1", "\xC1\x81", "\xC1\x81"}, Utf8Case{"OverlongC0", "\xC0\xAF", "\xC0\xAF"},
        Utf8Case{"OverlongThreeByte", "\xE0\x80\xAF", "\xE0\x80\xAF"},
        Utf8Case{"OverlongFourByte", "\xF0\x80\x80\xAF", "\xF0\x80\x80\xAF"},
        Utf8Case{"LeadF5", "\xF5\x80\x80\x80", "\xF5\x80\x80\x80"},
        Utf8Case{"LeadFF",
                 "\xFF"
                 "A",
                 "\xFF"
                 "A"},
        Utf8Case{"Surrogate", "\xED\xA0\x80", "\xED\xA0\x80"},
        Utf8Case{"LastBeforeSurrogates", "\xED\x9F\xBF", "\xFF"},
        Utf8Case{"AboveU10FFFF", "\xF4\x90\x80\x80", "\xF4\x90\x80\x80"},
        Utf8Case{"TruncatedAtEnd", "A\xE2\x82", "A\xE2\x82"}, Utf8Case{"CompleteAtEnd", "A\xC3\xA9", "A\xE9"},
        Utf8Case{"InterruptedByAscii",
                 "\xE2"
                 "A\xAC",
                 "\xE2"
                 "A\xAC"},
        Utf8Case{"StrayContinuation",
                 "\x80"
                 "A",
                 "\x80"
                 "A"},
        Utf8Case{"MalformedThenWellFormed", "\xC3\xC3\xA9", "\xC3\xE9"}),
    [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace ostrel
