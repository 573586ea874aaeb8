// A failure's cause code: from the step and the error for new records, from the reason for records
// written without one. The codes are what reports group by, so the same failure always gets the same one.
#include "station/failure_cause.h"

#include <cerrno>
#include <gtest/gtest.h>

namespace ostrel {
namespace {

struct FromReason {
    const char* name;
    const char* reason;
    const char* cause;
};

class CauseFromReasonTest : public testing::TestWithParam<FromReason> {};

TEST_P(CauseFromReasonTest, NamesTheStepAndKind) {
    EXPECT_EQ(CauseFromReason(GetParam().reason), GetParam().cause);
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, CauseFromReasonTest,
    testing::Values(
        FromReason{"ConnectionLostWithPortPath", "flash: connection to /dev/pts/7 lost: Input/output error",
                   "flash/connection-lost"},
        FromReason{"UnpluggedOverConnectionLost",
                   "flash: connection to /dev/ttyUSB3 lost: EIO (the reader was unplugged)",
                   "flash/unplugged"},
        FromReason{"CancelledMidFlashWithPercent", "flash: cancelled (stopped at 64 %)", "stopped"},
        FromReason{"CancelledBeforeAnyStep", "cancelled", "stopped"},
        FromReason{"Locked", "locked: 3 failed runs in a row at #7 (max-failures = 3)", "locked"},
        FromReason{"NotAReader", "identify: not a reader: no answer to VER nor to the bootloader's Connect",
                   "identify/not-a-reader"},
        FromReason{"VerifyMismatch", "program-tag: read back: word 2 holds 0000, written 1234",
                   "program-tag/verify-mismatch"},
        FromReason{"BootloaderNamesNoProcessor",
                   "flash: the bootloader names no processor: set target in [flash]", "flash/unknown-target"},
        FromReason{"PortUnavailable", "Failed to open /dev/ttyUSB9 (Permission denied)", "port-unavailable"},
        FromReason{"Unknown", "setup: something new", "setup/failed"}, FromReason{"Empty", "", "failed"}),
    [](const testing::TestParamInfo<FromReason>& row) { return std::string(row.param.name); });

TEST(FailureCause, TakesTheStepAndTheErrorsCodeOrWords) {
    EXPECT_EQ(FailureCause(StepKind::Flash, Error{EIO, "write failed"}), "flash/connection-lost");
    EXPECT_EQ(FailureCause(StepKind::Identify, Error{ETIMEDOUT, "no reply"}), "identify/no-answer");
    EXPECT_EQ(FailureCause(StepKind::Flash, Error{ECANCELED, "stopped"}), "stopped");
    Error mismatch{0, "read back: word 2 holds 0000"};
    mismatch.message = "the tag did not take the data";
    EXPECT_EQ(FailureCause(StepKind::ProgramTag, mismatch), "program-tag/verify-mismatch");
    // The same failure gets the same cause whether it came as an error or, in an old record, a reason.
    EXPECT_EQ(FailureCause(StepKind::Identify, Error{0, "not a reader: no answer to VER"}),
              CauseFromReason("identify: not a reader: no answer to VER"));
}

} // namespace
} // namespace ostrel
