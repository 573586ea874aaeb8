// The one way the programs write a time with milliseconds: the console's time of day, the traffic
// log's UTC stamp and the monitor's local stamps all come from here, so they read alike. Pure: calendar
// fields in, text out.
#pragma once

#include <ctime>
#include <string>

namespace ostrel {

enum class StampParts {
    TimeOfDay,  // "07:02:03.045"
    DateAndTime // "2026-12-13 07:02:03.045" (the separator between date and time is given)
};

// fields (as std::tm holds them: years since 1900, months from 0) and millisecond (0 to 999) as text.
std::string MillisecondStamp(const std::tm& fields, int millisecond, StampParts parts, char separator = ' ');

} // namespace ostrel
