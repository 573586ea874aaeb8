#include "base/text.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

struct CompareCase {
    const char* name;
    const char* a;
    const char* b;
    int order; // CompareNoCase's answer; EqualNoCase holds exactly when it is 0
};

class NoCaseTest : public ::testing::TestWithParam<CompareCase> {};

TEST_P(NoCaseTest, ComparesAsciiLettersWithoutCase) {
    const CompareCase& c = GetParam();
    EXPECT_EQ(CompareNoCase(c.a, c.b), c.order);
    EXPECT_EQ(CompareNoCase(c.b, c.a), -c.order);
    EXPECT_EQ(EqualNoCase(c.a, c.b), c.order == 0);
}

INSTANTIATE_TEST_SUITE_P(Pairs, NoCaseTest,
                         ::testing::Values(CompareCase{"SameLetters", "Settings", "sETTINGS", 0},
                                           CompareCase{"ShorterFirst", "ttyS1", "TTYS10", -1},
                                           // '_' lies between the upper- and lower-case letters: a list box
                                           // sorts it after letters only when letters compare as lower case.
                                           CompareCase{"UnderscoreAfterLetters", "tty_A", "ttyA", -1},
                                           CompareCase{"OnlyAsciiFolds", "\xC3\x84", "\xC3\xA4", -1},
                                           CompareCase{"BothEmpty", "", "", 0}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(TextTest, TrimDropsBlanksAtBothEndsOnly) {
    EXPECT_EQ(Trim(" \t\r\n\v\f key = a b \r\n"), "key = a b");
    EXPECT_EQ(Trim("\xA0x\xA0"), "\xA0x\xA0"); // no byte above ASCII counts as a blank
    EXPECT_EQ(Trim(" \t "), "");
}

TEST(TextTest, CaseChangesTouchAsciiLettersOnly) {
    EXPECT_EQ(Upper("stm32l452rct6-\xC3\xA4"), "STM32L452RCT6-\xC3\xA4");
    EXPECT_EQ(Lower("From-VER_1"), "from-ver_1");
}

} // namespace
} // namespace ostrel
