// The command line's own hints: the pointer to 'ostrel ports' for a missing device, and what to check
// when the reader does not answer.
#include "cli/port_hints.h"

#include <cerrno>
#include <gtest/gtest.h>

namespace ostrel::cli {
namespace {

TEST(CliPortHints, MissingDevicePointsAtThePortList) {
    const std::string missing = OpenFailureHint(ENOENT, "/dev/ttyUSB9");
    EXPECT_NE(missing.find("No device at /dev/ttyUSB9"), std::string::npos) << missing;
    EXPECT_NE(missing.find("ostrel ports"), std::string::npos) << missing;
    EXPECT_EQ(OpenFailureHint(EACCES, "/dev/ttyUSB0").find("ostrel ports"), std::string::npos);
    EXPECT_EQ(OpenFailureHint(EIO, "/dev/ttyUSB0"), "");
}

TEST(CliPortHints, NoAnswerNamesPortBaudAndBootloader) {
    const std::string noAnswer = NoAnswerHint("ttyUSB0", 19200);
    EXPECT_NE(noAnswer.find("ttyUSB0 at 19200 baud"), std::string::npos) << noAnswer;
    EXPECT_NE(noAnswer.find("bootloader"), std::string::npos) << noAnswer;
}

} // namespace
} // namespace ostrel::cli
