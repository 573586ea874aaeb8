// The station's pure decisions: whether a VER reply shows an image CRC, and
// the export file's name, which must stay inside the export folder whatever a device calls itself.
#include "station/station_run.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

TEST(StationRun, TheCrcComesFromTheVersionReply) {
    EXPECT_TRUE(VersionShowsCrc("FW 3.12 STM32F401 IMAGE 2cf04944", 0x2CF04944));
    EXPECT_FALSE(VersionShowsCrc("FW 3.12 STM32F401 IMAGE 2CF04944", 0x0CF04944));
    EXPECT_TRUE(VersionShowsCrc("IMAGE 0000ABCD", 0xABCD)); // leading zeros are part of the 8 digits
}

TEST(StationRun, AFailureMessageBecomesOneLine) {
    EXPECT_EQ(OneLine("Setup error\r\n"), "Setup error");
    EXPECT_EQ(OneLine("programming data \"T1\"\r\non an EM 4305 ISO transponder failed"),
              "programming data \"T1\" on an EM 4305 ISO transponder failed");
    EXPECT_EQ(OneLine("a\rb\n\nc"), "a b c");
    EXPECT_EQ(OneLine("\r\nlead"), "lead");
}

struct NameCase {
    const char* name;
    const char* port;
    const char* serial;
    const char* file;
};

class ExportName : public testing::TestWithParam<NameCase> {};

TEST_P(ExportName, IsAPlainFileName) {
    const ReaderPort reader{GetParam().port, "", GetParam().serial};
    EXPECT_EQ(ExportFileName(reader, "2026-12-13T07:02:03Z"), GetParam().file);
}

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

} // namespace
} // namespace ostrel
