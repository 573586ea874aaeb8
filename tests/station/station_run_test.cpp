// The station's pure decisions: whether a VER reply shows an image CRC, and
// the export file's name, which must stay inside the export folder whatever a device calls itself.
#include "station/export_file.h"
#include "station/port_order.h"
#include "station/station_run.h"
#include "station/version_query.h"
#include "support/temp_dir.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace ostrel {
namespace {

// The reply's digits after IMAGE are read as eight hex digits, so lowercase matches 0x2CF04944
// while a reply whose first digit differs from the value is refused.
TEST(StationRun, TheCrcComesFromTheVersionReply) {
    EXPECT_TRUE(VersionShowsCrc("FW 3.12 STM32F401 IMAGE 2cf04944", 0x2CF04944));
    EXPECT_FALSE(VersionShowsCrc("FW 3.12 STM32F401 IMAGE 2CF04944", 0x0CF04944));
    EXPECT_TRUE(VersionShowsCrc("IMAGE 0000ABCD", 0xABCD)); // leading zeros are part of the 8 digits
}

// Each run of CR and LF becomes one space and a run at either end is dropped: "a\rb\n\nc" gives "a
// b c" because the double LF counts once.
TEST(StationRun, AFailureMessageBecomesOneLine) {
    EXPECT_EQ(OneLine("Setup error\r\n"), "Setup error");
    EXPECT_EQ(OneLine("programming data \"T1\"\r\non an EM 4305 ISO transponder failed"),
              "programming data \"T1\" on an EM 4305 ISO transponder failed");
    EXPECT_EQ(OneLine("a\rb\n\nc"), "a b c");
    EXPECT_EQ(OneLine("\r\nlead"), "lead");
}

// One export-name case: name only labels the test, and file is the exact name expected from serial
// and port.
struct NameCase {
    const char* name;
    const char* port;
    const char* serial;
    const char* file;
};

class ExportName : public testing::TestWithParam<NameCase> {};

// The stamp loses its dashes and colons in the name. The serial is used when it is non-empty;
// otherwise the port's last path part is used.
TEST_P(ExportName, IsAPlainFileName) {
    EXPECT_EQ(ExportFileName(GetParam().serial, GetParam().port, "2026-12-13T07:02:03Z"), GetParam().file);
}

// Characters outside letters, digits, '-', '_' and '.' become '_', so "../../etc/x" gives
// ".._.._etc_x" and no slash is left. A serial made only of dots gives "reader" instead.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExportName,
    testing::Values(NameCase{"SerialNumber", "ttyUSB0", "A1B2-c3_d.4", "A1B2-c3_d.4-20261213T070203Z.xml"},
                    NameCase{"PortWithoutSerial", "ttyVR3", "", "ttyVR3-20261213T070203Z.xml"},
                    NameCase{"DevicePath", "/dev/ttyUSB1", "", "ttyUSB1-20261213T070203Z.xml"},
                    NameCase{"SerialWithSlashes", "ttyUSB0", "../../etc/x",
                             ".._.._etc_x-20261213T070203Z.xml"},
                    NameCase{"SerialOfDots", "ttyUSB0", "..", "reader-20261213T070203Z.xml"},
                    NameCase{"SerialWithSpaceAndQuote", "ttyUSB0", "A B\"", "A_B_-20261213T070203Z.xml"}),
    [](const testing::TestParamInfo<NameCase>& row) { return std::string(row.param.name); });

// A name already taken gets "-2" before ".xml" rather than being overwritten, and a folder that
// does not exist gives an empty result.
TEST(ExportFile, TwoReadersWithOneSerialNumberGetTwoFiles) {
    test::TempDir dir;
    const auto first = ReserveExportFile(dir.Path(), "A1B2-20261213T070203Z.xml");
    const auto second = ReserveExportFile(dir.Path(), "A1B2-20261213T070203Z.xml");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, dir.File("A1B2-20261213T070203Z.xml"));
    EXPECT_EQ(*second, dir.File("A1B2-20261213T070203Z-2.xml"));
    EXPECT_FALSE(ReserveExportFile(dir.File("missing"), "x.xml"));
}

// Digit runs compare by value, so ttyP2 comes before ttyP10, and a name without a number comes
// first. Among equal values, ttyP2 sorts before ttyP02.
TEST(PortOrder, CountsAsAPersonDoes) {
    std::vector<std::string> ports = {"ttyP10", "ttyUSB1", "ttyP2", "ttyP1", "ttyP02", "ttyP", "ttyACM0"};
    std::sort(ports.begin(), ports.end(), [](const auto& a, const auto& b) { return NaturalLess(a, b); });
    EXPECT_EQ(ports,
              (std::vector<std::string>{"ttyACM0", "ttyP", "ttyP1", "ttyP2", "ttyP02", "ttyP10", "ttyUSB1"}));
}

} // namespace
} // namespace ostrel
