/*
 * Splits a time_t into local or UTC calendar fields using the reentrant _r calls, which keep no
 * shared buffer. If conversion fails, the result is an all-zero std::tm.
 */
#include "platform/calendar_time.h"

namespace ostrel {

std::tm LocalCalendarTime(std::time_t time) {
    std::tm fields{};
    if (::localtime_r(&time, &fields) == nullptr) {
        return std::tm{};
    }
    return fields;
}

std::tm UtcCalendarTime(std::time_t time) {
    std::tm fields{};
    if (::gmtime_r(&time, &fields) == nullptr) {
        return std::tm{};
    }
    return fields;
}

} // namespace ostrel
