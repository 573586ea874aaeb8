// The one form of the traffic, shared by the window's log and ostrel's -v and --log.
#include "serial/traffic_format.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

using std::chrono::milliseconds;
using std::chrono::system_clock;

// 2026-12-13 05:47:37.123 UTC.
const system_clock::time_point kWhen{milliseconds(1797140857123)};

// One row of the parameterised test below: name only labels the row in test listings, direction
// and text go to TrafficLine as they stand, and expected is the whole line the call must return,
// prefix and trailing newline included.
struct LineCase {
    const char* name;
    TrafficDirection direction;
    const char* text;
    const char* expected;
};

class TrafficLineTest : public ::testing::TestWithParam<LineCase> {};

// Each row is checked twice: the bare line, then the log line, which must be the same text behind
// the timestamp of kWhen and one space, so both forms stay one format.
TEST_P(TrafficLineTest, OneLinePerCommandOrReply) {
    EXPECT_EQ(TrafficLine(GetParam().direction, GetParam().text), GetParam().expected);
    EXPECT_EQ(TrafficLogLine(GetParam().direction, GetParam().text, kWhen),
              std::string("2026-12-13 05:47:37.123 ") + GetParam().expected);
}

// Sent text is cut at its first CR, so "A\rB\r" shows only A; received text and notes are kept
// whole, even when empty. The prefixes are ">> ", "<< " and "-- ".
INSTANTIATE_TEST_SUITE_P(
    Lines, TrafficLineTest,
    ::testing::Values(
        LineCase{"CommandWithoutItsLineEnd", TrafficDirection::Sent, "VER\r", ">> VER\n"},
        LineCase{"CommandCutAtTheFirstCr", TrafficDirection::Sent, "A\rB\r", ">> A\n"},
        LineCase{"TypedCharacter", TrafficDirection::Sent, "A", ">> A\n"},
        LineCase{"ReplyAsItCame", TrafficDirection::Received, "OSTREL V1.2", "<< OSTREL V1.2\n"},
        LineCase{"EmptyReply", TrafficDirection::Received, "", "<< \n"},
        LineCase{"UpdateStageNote", TrafficDirection::Note, "Erasing target...", "-- Erasing target...\n"}),
    [](const auto& row) { return std::string(row.param.name); });

// The milliseconds always take three digits: 5 ms after the epoch must print as ".005", not ".5".
TEST(TrafficTimestampTest, MillisecondsKeepTheirLeadingZeros) {
    EXPECT_EQ(TrafficTimestamp(system_clock::time_point{milliseconds(5)}), "1970-01-01 00:00:00.005");
    EXPECT_EQ(TrafficTimestamp(kWhen), "2026-12-13 05:47:37.123");
}

} // namespace
} // namespace ostrel
