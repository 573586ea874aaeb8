#include "app/clock_stamp.h"

#include "base/stamp_text.h"
#include "platform/calendar_time.h"

namespace ostrel {

std::string ClockStamp(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    // Whole seconds rounded down, so that a time just before a second's end never shows the next one.
    const auto seconds = floor<std::chrono::seconds>(when);
    const auto ms = duration_cast<milliseconds>(when - seconds).count();
    const std::tm fields = LocalCalendarTime(system_clock::to_time_t(seconds));
    return MillisecondStamp(fields, static_cast<int>(ms), StampParts::TimeOfDay);
}

WallClock SystemWallClock() {
    return [] { return std::chrono::system_clock::now(); };
}

} // namespace ostrel
