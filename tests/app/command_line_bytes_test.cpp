/*
 * Checks the bytes CommandBytes puts on the line for a typed command. In text mode the chosen line
 * ending is appended; in hex mode each pair of digits is one byte and no ending is added, so a CR
 * must be typed as 0d. Results are compared through LowBytes.
 */
#include "app/command_line_bytes.h"
#include "base/utf8.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

struct BytesCase {
    const char* name;
    const char* text;
    LineEnding ending;
    bool hex;
    // Because an empty wire marks a refusal, no case can expect an empty send: blanks alone in hex
    // mode are refused.
    std::string wire; // what reaches the line (the low bytes), or empty for a refusal
};

class CommandBytesTest : public ::testing::TestWithParam<BytesCase> {};

TEST_P(CommandBytesTest, GivesTheBytesOnTheLine) {
    const BytesCase& c = GetParam();
    const auto bytes = CommandBytes(c.text, c.ending, c.hex);
    // A refusal must carry a reason for the user, so its error text may not be empty.
    if (c.wire.empty()) {
        ASSERT_FALSE(bytes);
        EXPECT_FALSE(bytes.error().text.empty());
        return;
    }
    ASSERT_TRUE(bytes) << bytes.error().text;
    EXPECT_EQ(LowBytes(*bytes), c.wire);
}

// Blanks may stand between pairs but not inside one ("5 6"), and C3 A9 stays two bytes rather than
// being read as one UTF-8 character.
INSTANTIATE_TEST_SUITE_P(Modes, CommandBytesTest,
                         ::testing::Values(BytesCase{"CrByDefault", "VER", LineEnding::Cr, false, "VER\r"},
                                           BytesCase{"Lf", "VER", LineEnding::Lf, false, "VER\n"},
                                           BytesCase{"CrLf", "VER", LineEnding::CrLf, false, "VER\r\n"},
                                           BytesCase{"NoEnding", "VER", LineEnding::None, false, "VER"},
                                           BytesCase{"HexWithBlanksAddsNothing", "56 45 52 0d",
                                                     LineEnding::CrLf, true, "VER\r"},
                                           BytesCase{"HexHighBytesStaySeparate", "C3A9FF00", LineEnding::Cr,
                                                     true, std::string("\xC3\xA9\xFF\x00", 4)},
                                           BytesCase{"HexHalfByteRefused", "56 4", LineEnding::Cr, true, ""},
                                           BytesCase{"HexNonDigitRefused", "56 4G", LineEnding::Cr, true, ""},
                                           BytesCase{"HexSplitPairRefused", "5 6", LineEnding::Cr, true, ""},
                                           BytesCase{"HexNothingRefused", "  ", LineEnding::Cr, true, ""}),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace ostrel
