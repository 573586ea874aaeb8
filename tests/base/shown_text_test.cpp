// Text from outside reaches a terminal with no control character in it: C0 and DEL bytes, C1 controls in
// UTF-8 (U+009B is a CSI to many terminals) and raw C1 bytes are written out; any other text, UTF-8 or a
// reader's bytes that are no UTF-8, is shown as it is.
#include "base/shown_text.h"

#include <gtest/gtest.h>
#include <string>

namespace ostrel {
namespace {

struct ShownCase {
    const char* name;
    std::string text;
    std::string shown;
};

class ShownText : public testing::TestWithParam<ShownCase> {};

TEST_P(ShownText, WritesOutEveryControlCharacter) {
    EXPECT_EQ(EscapeControls(GetParam().text), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShownText,
    testing::Values(ShownCase{"PlainAscii", "ttyUSB0 FW 3.12", "ttyUSB0 FW 3.12"},
                    ShownCase{"TabAndLineFeedKept", "a\tb\n", "a\tb\n"},
                    ShownCase{"EscapeSequence", "\x1b[2J", "\\x1B[2J"},
                    ShownCase{"CarriageReturnAndNul", std::string("a\rb\0c", 5), "a\\x0Db\\x00c"},
                    ShownCase{"Delete", "\x7f", "\\x7F"},
                    ShownCase{"Utf8Letters", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
                              "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
                    ShownCase{"Utf8Csi",
                              "\xC2\x9B"
                              "2J",
                              "\\u009B2J"},
                    ShownCase{"Utf8C1Bounds", "\xC2\x80\xC2\x9F", "\\u0080\\u009F"},
                    ShownCase{"NoBreakSpaceIsNoControl", "\xC2\xA0", "\xC2\xA0"},
                    ShownCase{"RawCsiByte",
                              "\x9B"
                              "2J",
                              "\\x9B2J"},
                    ShownCase{"CsiAfterACutSequence", "\xE2\x9B", "\xE2\\x9B"},
                    ShownCase{"Latin1ReplyKept", "\xE9t\xE9 \xA0", "\xE9t\xE9 \xA0"}),
    [](const testing::TestParamInfo<ShownCase>& row) { return std::string(row.param.name); });

} // namespace
} // namespace ostrel
