/*
 * Checks the trim arithmetic on eight-character calibration pages: reading the trim bits,
 * computing the page for a new temperature together with its status, the range of temperatures
 * that computation takes, and the parsing and rounding of the reply lines and temperature fields
 * that feed it. The range tests call ComputeNewTrim at the ends NewTemperatureRange gives, so the
 * two must agree. Computed pages come back in upper case, and any page not of exactly eight
 * characters is refused.
 */
#include "reader/calibration.h"

#include <climits>
#include <gtest/gtest.h>

namespace ostrel {
namespace {

TEST(CalibrationTest, WorkedExample) {
    // TrimValueOf reads hex digits from the sixth character on: "0C7" is 0x0C7, the ten bits
    // 0011000111, whose upper five are the fine bits and lower five the coarse bits.
    const TrimBits read = TrimBitsOf(TrimValueOf("123450C7"));
    EXPECT_EQ(read.fine, "00110");
    EXPECT_EQ(read.coarse, "00111");

    const NewTrim result = ComputeNewTrim("123450C7", 25000, 24000);
    ASSERT_EQ(result.status, NewTrimStatus::Ok);
    // 0x3A7 is 1110100111: fine 11101, coarse 00111 unchanged, so only the fine bits moved.
    EXPECT_EQ(result.page, "123453A7");
    EXPECT_EQ(result.bits.fine, "11101");
    EXPECT_EQ(result.bits.coarse, "00111");
}

struct TrimCase {
    const char* name;
    const char* page;
    int currentMilli;
    int newMilli;
    NewTrimStatus status;
    const char* newPage;
};

class NewTrimTest : public testing::TestWithParam<TrimCase> {};

TEST_P(NewTrimTest, ComputesPage) {
    const auto& c = GetParam();
    const NewTrim result = ComputeNewTrim(c.page, c.currentMilli, c.newMilli);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.page, c.newPage);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, NewTrimTest,
    testing::Values(
        TrimCase{"TwoDegreesColderIsOutOfRange", "123450C7", 25000, 27000, NewTrimStatus::OutOfRange, ""},
        TrimCase{"EqualTemperaturesOnlyUpperCase", "123450c7", 30000, 30000, NewTrimStatus::Ok, "123450C7"},
        // Fine pattern 10000 is -16, 01111 is +15: both stay as they are.
        TrimCase{"FinePatternSixteenIsMinusSixteen", "ABCDE200", 0, 0, NewTrimStatus::Ok, "ABCDE200"},
        TrimCase{"FinePatternFifteen", "ABCDE1E0", 0, 0, NewTrimStatus::Ok, "ABCDE1E0"},
        TrimCase{"MinusSixteenOneDegreeColderIsOutOfRange", "ABCDE200", 25000, 24000,
                 NewTrimStatus::OutOfRange, ""},
        TrimCase{"SevenCharactersRefused", "12345C7", 0, 0, NewTrimStatus::NoPage, ""},
        TrimCase{"NineCharactersRefused", "1234500C7", 0, 0, NewTrimStatus::NoPage, ""},
        TrimCase{"ExtremeTemperaturesDoNotOverflow", "123450C7", INT_MAX, INT_MIN, NewTrimStatus::OutOfRange,
                 ""}),
    [](const auto& row) { return std::string(row.param.name); });

// Rounds thousandths to whole units with halves away from zero: -2930 is -2.93 and gives -3, 500
// gives 1 and 499 gives 0.
TEST(CalibrationTest, RoundsHalvesAwayFromZero) {
    const std::vector<std::pair<long long, long long>> cases{
        {2500, 3}, {-2500, -3}, {-2499, -2}, {2499, 2}, {0, 0}, {499, 0}, {500, 1}, {-500, -1}, {-2930, -3}};
    for (const auto& [x, n] : cases) {
        EXPECT_EQ(RoundThousandths(x), n) << x;
    }
}

TEST(CalibrationTest, PageFromReply) {
    EXPECT_EQ(CalibrationPageFromReply("123450C7\r\n"), "123450C7");
    EXPECT_EQ(CalibrationPageFromReply("123450C7\r"), "123450C7"); // display paused
    // A command echo such as "#RD 4" and a page holding a non-hex character are not pages.
    EXPECT_EQ(CalibrationPageFromReply("#RD 4\r\n"), std::nullopt);
    EXPECT_EQ(CalibrationPageFromReply("1234#0C7\r\n"), std::nullopt);
    // Shorter than a page: refused rather than reading the line end as trim digits.
    EXPECT_EQ(CalibrationPageFromReply("12345\r\n"), std::nullopt);
    EXPECT_EQ(CalibrationPageFromReply(""), std::nullopt);
}

TEST(CalibrationTest, TrimValueStopsAtFirstNonHexDigit) {
    // The value ends at the first non-hex character: "FG0" gives 0xF, "xyz" gives 0, and
    // lower-case digits count.
    EXPECT_EQ(TrimValueOf("12345FG0"), 0xFu);
    EXPECT_EQ(TrimValueOf("12345xyz"), 0u);
    EXPECT_EQ(TrimValueOf("123453ff"), 0x3FFu);
}

TEST(CalibrationTest, NormalisesTemperatureFields) {
    // Typed text is shown with a decimal point and at least one decimal: a comma becomes a point,
    // leading blanks and trailing junk are ignored, an exponent is taken, empty stays empty and
    // text with no number shows 0.0.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"38,2", "38.2"}, {"5", "5.0"},     {"", ""},       {"abc", "0.0"},
        {"-4.5", "-4.5"}, {" 12x", "12.0"}, {"1e1", "10.0"}};
    for (const auto& [typed, shown] : cases) {
        EXPECT_EQ(NormalisedTemperatureText(typed), shown) << typed;
    }
    EXPECT_EQ(TemperatureThousandths("38.2"), 38200);
    EXPECT_EQ(TemperatureThousandths("-0.0019"), -1); // truncated toward zero
    // Values beyond the int range clamp to INT_MAX or INT_MIN, and one too small to show reads as
    // 0.
    EXPECT_EQ(TemperatureThousandths("9e99"), INT_MAX);
    EXPECT_EQ(TemperatureThousandths("-9e99"), INT_MIN);
    EXPECT_EQ(TemperatureThousandths("1e-999"), 0);
}

} // namespace
} // namespace ostrel

namespace ostrel {
namespace {

struct RangeCase {
    const char* name;
    const char* page;
    int currentMilli;
};

class NewTemperatureRangeTest : public testing::TestWithParam<RangeCase> {};

// The ends the message names are the last tenths the computation takes: one tenth further is refused.
TEST_P(NewTemperatureRangeTest, EndsAreTheLastTenthsComputeNewTrimTakes) {
    const auto range = NewTemperatureRange(GetParam().page, GetParam().currentMilli);
    ASSERT_TRUE(range.has_value());
    EXPECT_LT(range->lowMilli, range->highMilli);
    const auto status = [&](int newMilli) {
        return ComputeNewTrim(GetParam().page, GetParam().currentMilli, newMilli).status;
    };
    EXPECT_EQ(status(range->lowMilli), NewTrimStatus::Ok);
    EXPECT_EQ(status(range->highMilli), NewTrimStatus::Ok);
    // 100 thousandths is one tenth, the fields' resolution, so the step just past each end must be
    // refused.
    EXPECT_EQ(status(range->lowMilli - 100), NewTrimStatus::OutOfRange);
    EXPECT_EQ(status(range->highMilli + 100), NewTrimStatus::OutOfRange);
}

// The rows put the fine bits at 00110, at 10000 (the lowest, -16), at 01111 (the highest, +15),
// and at 00000 with lower-case digits.
INSTANTIATE_TEST_SUITE_P(Pages, NewTemperatureRangeTest,
                         testing::Values(RangeCase{"FineSix", "123450C7", 25000},
                                         RangeCase{"FineAtItsLowest", "12345200", 38200},
                                         RangeCase{"FineAtItsHighest", "123451E0", -5000},
                                         RangeCase{"FineZeroLowerCaseDigits", "abcde01f", 0}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(CalibrationTest, NoRangeWithoutAPageAndTemperaturesAsTheFieldsShowThem) {
    EXPECT_FALSE(NewTemperatureRange("1234", 25000).has_value());
    const auto range = NewTemperatureRange("123450C7", 25000);
    ASSERT_TRUE(range.has_value());
    // For 123450C7 at 25.0 the ends are 22.5 and 26.0, shown with one decimal like the fields.
    EXPECT_EQ(TemperatureText(range->lowMilli), "22.5");
    EXPECT_EQ(TemperatureText(range->highMilli), "26.0");
    EXPECT_EQ(TemperatureText(-5000), "-5.0");
}

} // namespace
} // namespace ostrel
