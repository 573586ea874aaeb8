// The hints for a port that cannot be opened.
#include "platform/port_hints.h"
#include "support/pty_peer.h"

#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>

namespace ostrel {
namespace {
namespace fs = std::filesystem;

// One error code, a piece of text the hint must contain, or nullptr when the hint must be the
// empty string.
struct HintCase {
    const char* name;
    int code;
    const char* expected; // a part of the hint; nullptr: no hint
};

class OpenFailureHintTest : public ::testing::TestWithParam<HintCase> {};

TEST_P(OpenFailureHintTest, NamesTheRemedyForTheSystemsReason) {
    // A made-up path, so that the hints that name the path can be matched word for word.
    const std::string hint = OpenFailureHint(GetParam().code, "/dev/ostrel-none");
    if (GetParam().expected == nullptr) {
        EXPECT_EQ(hint, "");
        return;
    }
    EXPECT_NE(hint.find(GetParam().expected), std::string::npos) << hint;
}

// EACCES and EPERM both point to the dialout group, and EACCES also gives kUdevRuleExample. EBUSY
// names the other program, and ENOENT and ENXIO ask for the device. EIO and 0 give no hint.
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

} // namespace
} // namespace ostrel
