// The hints for a port that cannot be opened, and the search of /proc for the process holding one, on a
// fixture tree laid out as /proc is.
#include "platform/port_hints.h"
#include "platform/posix/linux_ports.h"
#include "support/pty_peer.h"

#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>

namespace ostrel {
namespace {
namespace fs = std::filesystem;

struct HintCase {
    const char* name;
    int code;
    const char* expected; // a part of the hint; nullptr: no hint
};

class OpenFailureHintTest : public ::testing::TestWithParam<HintCase> {};

TEST_P(OpenFailureHintTest, NamesTheRemedyForTheSystemsReason) {
    const std::string hint = OpenFailureHint(GetParam().code, "/dev/ostrel-none");
    if (GetParam().expected == nullptr) {
        EXPECT_EQ(hint, "");
        return;
    }
    EXPECT_NE(hint.find(GetParam().expected), std::string::npos) << hint;
}

INSTANTIATE_TEST_SUITE_P(
    Codes, OpenFailureHintTest,
    ::testing::Values(HintCase{"PermissionDeniedNamesDialout", EACCES, "dialout group"},
                      HintCase{"PermissionDeniedNamesTheUdevRule", EACCES, kUdevRuleExample},
                      HintCase{"NotPermittedNamesDialout", EPERM, "dialout group"},
                      HintCase{"BusyPortIsInUse", EBUSY,
                               "/dev/ostrel-none is in use. Close the other program"},
                      HintCase{"MissingDeviceAsksForThePlug", ENOENT, "No device at /dev/ostrel-none"},
                      HintCase{"GoneDeviceAsksForThePlug", ENXIO, "is the reader plugged in?"},
                      HintCase{"IoErrorHasNoHint", EIO, nullptr},
                      HintCase{"OwnConditionHasNoHint", 0, nullptr}),
    [](const auto& row) { return std::string(row.param.name); });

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
} // namespace ostrel
