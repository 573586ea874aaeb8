/*
 * Tests hex text helpers: HexBytes writes two upper-case digits per byte with nothing between, and
 * HexNumber writes exactly the number of digits asked for. ParseUpperHex accepts one to eight
 * upper-case digits and nothing else, and formatting at eight digits followed by parsing returns
 * the original value.
 */
#include "base/hex_text.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

TEST(HexBytes, TwoUpperCaseDigitsPerByteWithoutSeparator) {
    // The explicit length 4 keeps the leading NUL byte, which a C string would end at.
    EXPECT_EQ(HexBytes(std::string_view("\x00\x01\xAB\xFF", 4)), "0001ABFF");
    const uint8_t frame[] = {0x02, 0x7F, 0x80, 0x03};
    EXPECT_EQ(HexBytes(frame, sizeof frame), "027F8003");
    EXPECT_EQ(HexBytes(std::string_view()), "");
}

struct HexNumberCase {
    const char* name;
    uint32_t value;
    int digits;
    std::string text;
};

class HexNumberDigits : public ::testing::TestWithParam<HexNumberCase> {};

TEST_P(HexNumberDigits, ExactlyTheDigitsAskedFor) {
    EXPECT_EQ(HexNumber(GetParam().value, GetParam().digits), GetParam().text);
}

// HigherDigitsCut drops digits above the count (0x12345 at 4 gives "2345"); asking for 10 digits
// pads a 32-bit value with zeros, and 0 digits gives an empty string.
INSTANTIATE_TEST_SUITE_P(Table, HexNumberDigits,
                         ::testing::Values(HexNumberCase{"LeadingZeros", 0xA, 4, "000A"},
                                           HexNumberCase{"UpperCase", 0xBEEF, 4, "BEEF"},
                                           HexNumberCase{"HigherDigitsCut", 0x12345, 4, "2345"},
                                           HexNumberCase{"FullWord", 0xFFFFFFFFu, 8, "FFFFFFFF"},
                                           HexNumberCase{"Zero", 0, 2, "00"},
                                           HexNumberCase{"MoreDigitsThanTheWord", 0x1, 10, "0000000001"},
                                           HexNumberCase{"NoDigits", 0x1, 0, ""}),
                         [](const auto& row) { return std::string(row.param.name); });

struct ParseCase {
    const char* name;
    const char* text;
    std::optional<uint32_t> value;
};

class ParseUpperHexText : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseUpperHexText, TakesUpperCaseDigitsOnly) {
    EXPECT_EQ(ParseUpperHex(GetParam().text), GetParam().value);
}

// Lower-case digits, a blank, a sign and the empty string are refused; "100000000" is refused as
// nine digits, one more than a 32-bit value can need.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseUpperHexText,
    ::testing::Values(ParseCase{"Mask", "0409", 0x0409u}, ParseCase{"FullWord", "FFFFFFFF", 0xFFFFFFFFu},
                      ParseCase{"OneDigit", "A", 0xAu}, ParseCase{"LowerCaseRefused", "0a09", std::nullopt},
                      ParseCase{"BlankRefused", " 409", std::nullopt},
                      ParseCase{"SignRefused", "+409", std::nullopt}, ParseCase{"Empty", "", std::nullopt},
                      ParseCase{"NineDigits", "100000000", std::nullopt}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(HexText, FormattingAndParsingAgree) {
    for (uint32_t value : {0u, 0x7Fu, 0x1234ABCDu, 0xFFFFFFFFu}) {
        // Eight digits cover the full word, so 0 and 0xFFFFFFFF both survive the round trip.
        EXPECT_EQ(ParseUpperHex(HexNumber(value, 8)), value);
    }
    // UpperHexDigit gives a digit's value, 0 to 15, and nullopt for lower case or any non-hex
    // character.
    EXPECT_EQ(UpperHexDigit('F'), 15);
    EXPECT_EQ(UpperHexDigit('f'), std::nullopt);
    EXPECT_EQ(UpperHexDigit('G'), std::nullopt);
}

} // namespace
} // namespace ostrel
