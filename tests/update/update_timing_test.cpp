// The reply window of an update: its base for a line whose round trip is not known, widened by the round
// trip and the margin once it is, and never by more than the longest round trip taken into account.
#include "update/update_timing.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

struct WindowCase {
    const char* name;
    int baseMs;
    uint32_t roundTripMs;
    int windowMs;
};

class ReplyWindowTest : public testing::TestWithParam<WindowCase> {};

TEST_P(ReplyWindowTest, IsTheBaseWidenedByTheBoundedRoundTrip) {
    const WindowCase& c = GetParam();
    EXPECT_EQ(ReplyWindow(c.baseMs, c.roundTripMs), c.windowMs);
}

INSTANTIATE_TEST_SUITE_P(
    Update, ReplyWindowTest,
    testing::Values(
        WindowCase{"NotMeasuredIsTheBase", 200, 0, 200},
        WindowCase{"ShortRoundTripAddsItAndTheMargin", 200, 1, 200 + 1 + kRoundTripMarginMs},
        WindowCase{"SlowReader", 500, 900, 500 + 900 + kRoundTripMarginMs},
        WindowCase{"AtTheLimit", 1000, kMaxRoundTripMs, 1000 + kMaxRoundTripMs + kRoundTripMarginMs},
        // A late bootloader is not a slow line: the round trip counts up to its limit only.
        WindowCase{"BeyondTheLimitIsCut", 1000, kMaxRoundTripMs + 1,
                   1000 + kMaxRoundTripMs + kRoundTripMarginMs},
        WindowCase{"FarBeyondTheLimitIsCut", 2000, 60000, 2000 + kMaxRoundTripMs + kRoundTripMarginMs}),
    [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace ostrel
