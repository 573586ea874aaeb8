/*
 * Tests MillisecondStamp, which writes a std::tm and a millisecond count as a zero-padded time of
 * day, optionally preceded by the date and a chosen separator. Out-of-range fields are written as
 * given rather than cut or normalised.
 */
#include "base/stamp_text.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

struct StampCase {
    const char* name;
    int year, month, day, hour, minute, second, millisecond; // as written, not as std::tm holds them
    StampParts parts;
    char separator;
    const char* text;
};

class MillisecondStampTest : public ::testing::TestWithParam<StampCase> {};

TEST_P(MillisecondStampTest, WritesZeroPaddedFields) {
    const StampCase& c = GetParam();
    // Zeroed so fields the test does not set hold 0; tm counts years from 1900 and months from 0,
    // so 2026-12 is stored as 126 and 11.
    std::tm fields{};
    fields.tm_year = c.year - 1900;
    fields.tm_mon = c.month - 1;
    fields.tm_mday = c.day;
    fields.tm_hour = c.hour;
    fields.tm_min = c.minute;
    fields.tm_sec = c.second;
    // TimeOfDay rows pass ' ' as separator; it appears in the text only for DateAndTime.
    EXPECT_EQ(MillisecondStamp(fields, c.millisecond, c.parts, c.separator), c.text);
}

// Rows check padding of single digits (7:2:3.45 gives "07:02:03.045"), second 60 printed as is, a
// four-digit millisecond widening the field and a negative hour printed as "-1".
INSTANTIATE_TEST_SUITE_P(
    Stamps, MillisecondStampTest,
    ::testing::Values(
        StampCase{"Midnight", 2026, 1, 1, 0, 0, 0, 0, StampParts::TimeOfDay, ' ', "00:00:00.000"},
        StampCase{"SmallFieldsPadded", 2026, 12, 13, 7, 2, 3, 45, StampParts::TimeOfDay, ' ', "07:02:03.045"},
        StampCase{"LastMillisecondOfTheDay", 2026, 12, 31, 23, 59, 59, 999, StampParts::TimeOfDay, ' ',
                  "23:59:59.999"},
        StampCase{"LeapSecond", 2026, 6, 30, 23, 59, 60, 500, StampParts::TimeOfDay, ' ', "23:59:60.500"},
        StampCase{"DateWithSpace", 2026, 12, 13, 7, 2, 3, 45, StampParts::DateAndTime, ' ',
                  "2026-12-13 07:02:03.045"},
        StampCase{"DateWithT", 2026, 1, 2, 7, 2, 3, 5, StampParts::DateAndTime, 'T',
                  "2026-01-02T07:02:03.005"},
        // Out of the calendar's range: written as printf writes them, never cut or garbled.
        StampCase{"MillisecondsOverflowing", 2026, 1, 1, 1, 2, 3, 1234, StampParts::TimeOfDay, ' ',
                  "01:02:03.1234"},
        StampCase{"NegativeField", 2026, 1, 1, -1, 2, 3, 4, StampParts::TimeOfDay, ' ', "-1:02:03.004"}),
    [](const ::testing::TestParamInfo<StampCase>& row) { return std::string(row.param.name); });

} // namespace
} // namespace ostrel
