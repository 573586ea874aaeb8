// Calendar time broken into its fields, in the local zone or in UTC, thread-safe (the C library's
// localtime and gmtime share one buffer across threads).
#pragma once

#include <ctime>

namespace ostrel {

// The fields of time in the machine's local zone; all zero should the system not convert it.
std::tm LocalCalendarTime(std::time_t time);
// The fields of time in UTC; all zero should the system not convert it.
std::tm UtcCalendarTime(std::time_t time);

} // namespace ostrel
