// The positions file: which hub socket each port is. A mistake names its line, so that a file with a
// socket given twice never sends two readers' records to one position.
#include "station/positions.h"

#include <gtest/gtest.h>
#include <string>

namespace ostrel {
namespace {

// The input mixes both comment marks, ';' and '#', a CRLF line end, a blank line and an entry
// written without spaces around '=', yet exactly three entries come back in file order, and the CR
// does not end up in the first port name.
TEST(Positions, ReadsEachPortsNumberSkippingCommentsAndBlanks) {
    const auto positions = ParsePositions("; hub A, left to right\n"
                                          "ttyUSB4 = 1\r\n"
                                          "\n"
                                          "# the by-path link names the socket itself\n"
                                          "/dev/serial/by-path/pci-0000:00:14.0-usb-0:1.2:1.0-port0 = 2\n"
                                          "usb-Helvor_Ostrel_LF_A1B2-if00=12");
    // On failure the parse error's text is streamed, so a broken fixture shows which line was
    // refused.
    ASSERT_TRUE(positions) << positions.error().text;
    ASSERT_EQ(positions->size(), 3u);
    EXPECT_EQ((*positions)[0].port, "ttyUSB4");
    EXPECT_EQ((*positions)[1].port, "/dev/serial/by-path/pci-0000:00:14.0-usb-0:1.2:1.0-port0");
    EXPECT_EQ((*positions)[1].position, 2);
    EXPECT_EQ((*positions)[2].position, 12);
}

struct BadCase {
    const char* name;
    const char* text;
    // Compared whole with EXPECT_EQ, so the line number and the quoted value must both match
    // exactly.
    const char* says;
};

class PositionsRefusal : public testing::TestWithParam<BadCase> {};

TEST_P(PositionsRefusal, NamesTheLine) {
    const auto positions = ParsePositions(GetParam().text);
    ASSERT_FALSE(positions);
    EXPECT_EQ(positions.error().text, GetParam().says);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PositionsRefusal,
    testing::Values(
        BadCase{"NoEquals", "ttyUSB0 1\n", "line 1: expected PORT = POSITION"},
        BadCase{"NoPort", " = 3\n", "line 1: no port before '='"},
        BadCase{"Zero", "a = 0\n", "line 1: the position must be a number from 1 to 9999, not '0'"},
        BadCase{"NotANumber", "a = 2b\n", "line 1: the position must be a number from 1 to 9999, not '2b'"},
        BadCase{"PortTwice", "a = 1\na = 2\n", "line 2: a is given twice"},
        BadCase{"PositionTwice", "a = 1\nb = 1\n", "line 2: position 1 is given twice"}),
    [](const testing::TestParamInfo<BadCase>& row) { return std::string(row.param.name); });

} // namespace
} // namespace ostrel
