// The hints for a port that cannot be used, and the search of /proc for the process holding one, on a
// fixture tree laid out as /proc is.
#include "cli/port_hints.h"
#include "support/pty_peer.h"

#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>

namespace ostrel::cli {
namespace {
namespace fs = std::filesystem;

TEST(PortHints, NameTheRemedyForTheSystemsReason) {
    EXPECT_NE(OpenFailureHint(EACCES, "/dev/ttyUSB0").find("dialout"), std::string::npos);
    EXPECT_NE(OpenFailureHint(EACCES, "/dev/ttyUSB0").find(kUdevRuleExample), std::string::npos);
    EXPECT_NE(OpenFailureHint(EBUSY, "/dev/ostrel-none").find("is in use"), std::string::npos);
    EXPECT_NE(OpenFailureHint(ENOENT, "/dev/ttyUSB9").find("ostrel ports"), std::string::npos);
    EXPECT_EQ(OpenFailureHint(EIO, "/dev/ttyUSB0"), "");
    const std::string noAnswer = NoAnswerHint("ttyUSB0", 19200);
    EXPECT_NE(noAnswer.find("ttyUSB0 at 19200 baud"), std::string::npos) << noAnswer;
    EXPECT_NE(noAnswer.find("bootloader"), std::string::npos) << noAnswer;
}

TEST(PortHints, ProcessesHoldingTheDeviceAreNamed) {
    test::TempDir dir;
    const fs::path proc = fs::path(dir.Path()) / "proc";
    const fs::path device = fs::path(dir.Path()) / "ttyUSB0";
    test::WriteFile(device.string(), "");
    const auto process = [&](const std::string& pid, const std::string& comm, const fs::path& target) {
        fs::create_directories(proc / pid / "fd");
        test::WriteFile((proc / pid / "comm").string(), comm + "\n");
        fs::create_symlink(target, proc / pid / "fd" / "3");
    };
    process("812", "minicom", device);
    process("900", "bash", "/dev/pts/4");
    fs::create_directories(proc / "self" / "fd"); // not a process number
    fs::create_symlink(device, proc / "self" / "fd" / "3");

    EXPECT_EQ(ProcessesHolding(device.string(), proc.string()), "812 (minicom)");
    EXPECT_EQ(ProcessesHolding((fs::path(dir.Path()) / "ttyUSB1").string(), proc.string()), "");
}

} // namespace
} // namespace ostrel::cli
