/*
 * Tests CheckWireText and CheckWireCommand. CheckWireText accepts text only when every character
 * is printable ASCII, 0x20 to 0x7E. Otherwise it fails with EINVAL and a message naming the
 * parameter, the first bad character's 1-based position counted in characters, and that character.
 * CheckWireCommand allows a line end only at the very end of a command.
 */
#include "base/wire_text.h"

#include <cerrno>
#include <gtest/gtest.h>

namespace ostrel {
namespace {

struct WireCase {
    const char* name;
    const char* text;
    size_t position; // 0: the text may be sent
    // How the message names the offender: U+ code and the character in quotes, a control name in
    // parentheses, or "byte 0xNN" for a malformed byte.
    const char* shown;
};

class WireTextTest : public testing::TestWithParam<WireCase> {};

TEST_P(WireTextTest, NamesTheFirstCharacterThatCannotGoOnTheWire) {
    const WireCase& c = GetParam();
    const Status checked = CheckWireText("post_characters", c.text);
    if (c.position == 0) {
        EXPECT_TRUE(checked);
        return;
    }
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().code, EINVAL);
    // The message joins the parameter name, the position, the shown form and the allowed range.
    EXPECT_EQ(checked.error().text, "post_characters: character " + std::to_string(c.position) + " is " +
                                        c.shown +
                                        "; only printable ASCII (0x20-0x7E) can be sent to the reader");
}

// U+010D is refused at position 5 even though its own code is not a control; its low byte is CR.
// Positions count characters, so the first of two euro signs fails at 1, and a malformed FF after
// "AB" fails at 3.
INSTANTIATE_TEST_SUITE_P(Cases, WireTextTest,
                         testing::Values(WireCase{"PrintableAsciiGoes", " 0D0A~DL!", 0, ""},
                                         WireCase{"EmptyGoes", "", 0, ""},
                                         // Characters whose low byte is a control character of the line.
                                         WireCase{"LowByteCr", "0D0A\u010DDL", 5, "U+010D '\u010D'"},
                                         WireCase{"LowByteLf", "AB\u010AX", 3, "U+010A '\u010A'"},
                                         WireCase{"LowByteNul", "\u0100", 1, "U+0100 '\u0100'"},
                                         WireCase{"LowByteEsc", "X\u011B", 2, "U+011B '\u011B'"},
                                         WireCase{"RawCr", "TON\rFLASH", 4, "U+000D (CR)"},
                                         WireCase{"RawLf", "A\nB", 2, "U+000A (LF)"},
                                         WireCase{"RawEsc", "\x1b[2J", 1, "U+001B (ESC)"},
                                         WireCase{"Del", "A\x7f", 2, "U+007F (DEL)"},
                                         WireCase{"C1Control", "A\u0085", 2, "U+0085 (a control character)"},
                                         WireCase{"Latin1", "caf\u00E9", 4, "U+00E9 '\u00E9'"},
                                         // Positions count characters, not bytes.
                                         WireCase{"AfterMultiByte", "\u20AC\u20AC", 1, "U+20AC '\u20AC'"},
                                         WireCase{"MalformedByte", "AB\xFF", 3, "byte 0xFF"}),
                         [](const testing::TestParamInfo<WireCase>& row) { return row.param.name; });

TEST(WireCommandTest, OnlyTheLineEndMayFollowTheCommand) {
    // A single CR, or a console's CR LF, may end the command.
    EXPECT_TRUE(CheckWireCommand("command", "VER\r"));
    EXPECT_TRUE(CheckWireCommand("command", "\r\n")); // a console's typed Enter
    // A CR inside the command, or a character outside printable ASCII before the line end, is
    // refused.
    EXPECT_FALSE(CheckWireCommand("command", "TON\rFLASH\r"));
    EXPECT_FALSE(CheckWireCommand("command", "\u010D\r"));
}

} // namespace
} // namespace ostrel
