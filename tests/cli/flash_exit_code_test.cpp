// `ostrel flash` takes its exit status from the update's outcome alone: whatever the status line or a
// message says (and however their wording changes), only a complete update exits 0.
#include "cli/cli_context.h"
#include "cli/update_report.h"

#include <gtest/gtest.h>

namespace ostrel::cli {
namespace {

struct ExitCase {
    const char* name;
    UpdateOutcome outcome;
    int exitCode;
};

class FlashExitCode : public testing::TestWithParam<ExitCase> {};

TEST_P(FlashExitCode, FollowsTheOutcome) {
    EXPECT_EQ(ExitCodeFor(GetParam().outcome), GetParam().exitCode);
}

INSTANTIATE_TEST_SUITE_P(
    Flash, FlashExitCode,
    testing::Values(ExitCase{"Complete", UpdateOutcome::Complete, kExitOk},
                    ExitCase{"Failed", UpdateOutcome::Failed, kExitFailed},
                    ExitCase{"Cancelled", UpdateOutcome::Cancelled, kExitFailed},
                    ExitCase{"CannotOpenFile", UpdateOutcome::CannotOpenFile, kExitFailed},
                    ExitCase{"NoPortAccess", UpdateOutcome::NoPortAccess, kExitFailed},
                    ExitCase{"ConnectFailed", UpdateOutcome::ConnectFailed, kExitFailed},
                    ExitCase{"NoBootloaderCommunication", UpdateOutcome::NoBootloaderCommunication,
                             kExitFailed},
                    ExitCase{"WrongTarget", UpdateOutcome::WrongTarget, kExitFailed},
                    ExitCase{"ImageRejected", UpdateOutcome::ImageRejected, kExitFailed},
                    ExitCase{"WrongTargetFromVersion", UpdateOutcome::WrongTargetFromVersion, kExitFailed},
                    ExitCase{"NotStarted", UpdateOutcome::NotStarted, kExitFailed}),
    [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace ostrel::cli
