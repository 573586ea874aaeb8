// What an update that the port let down tells the user: a lost port is named as the loss with its cause
// (not the bootloader's silence), and a rate the port would not take keeps the port's own reason under
// "No Port access !".
#include "platform/serial_port.h"
#include "update/update_texts.h"

#include <cerrno>
#include <gtest/gtest.h>

namespace ostrel {
namespace {

struct PortFailureCase {
    const char* label;
    UpdateOutcome outcome;
    std::optional<Error> portLost;
    std::optional<Error> portError;
    std::string message; // the failure's headline
    std::string cause;   // the failure's text (JSON "system")
    std::string endMessage;
};

class UpdatePortFailureTest : public testing::TestWithParam<PortFailureCase> {};

TEST_P(UpdatePortFailureTest, NamesWhatThePortSaid) {
    const PortFailureCase& c = GetParam();
    UpdateEnd end;
    end.outcome = c.outcome;
    end.download = DownloadResult::WriteFailed;
    end.portLost = c.portLost;
    end.portError = c.portError;
    const std::optional<Error> failure = UpdateFailure(end, "Programming Failed");
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(Headline(*failure), c.message);
    EXPECT_EQ(failure->text, c.cause);
    EXPECT_EQ(UpdateEndMessage(end), c.endMessage);
}

const Error kLost =
    PortLostError("rfc2217://127.0.0.1:2217", Error(ECONNRESET, "the server closed the connection"));
const Error kUnconfirmed(ETIMEDOUT,
                         "the server at rfc2217://127.0.0.1:2217 did not confirm 115200 baud within 3000 ms");

INSTANTIATE_TEST_SUITE_P(
    Cases, UpdatePortFailureTest,
    testing::Values(
        PortFailureCase{"LostPortMidDownload", UpdateOutcome::Failed, kLost, std::nullopt,
                        "connection to rfc2217://127.0.0.1:2217 lost: the server closed the connection",
                        "the server closed the connection",
                        "connection to rfc2217://127.0.0.1:2217 lost: the server closed the connection"},
        PortFailureCase{"BootloaderGaveUpWithThePortThere", UpdateOutcome::Failed, std::nullopt, std::nullopt,
                        "Programming Failed", "a block was not taken after every retry", ""},
        PortFailureCase{"RateNotConfirmed", UpdateOutcome::NoPortAccess, std::nullopt, kUnconfirmed,
                        "No Port access !", kUnconfirmed.text,
                        "No Port access ! (" + kUnconfirmed.text + ")"}),
    [](const testing::TestParamInfo<PortFailureCase>& row) { return std::string(row.param.label); });

} // namespace
} // namespace ostrel
