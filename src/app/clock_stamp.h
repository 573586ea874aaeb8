// Wall-clock stamps for the console's lines: the local time of day with milliseconds, as a technician
// compares them with a watch or another program's log.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace ostrel {

// Where a stamp's time comes from: the system clock, or a fixed time in tests.
using WallClock = std::function<std::chrono::system_clock::time_point()>;

// "14:03:27.045": hours, minutes, seconds and milliseconds of when, in the local zone.
std::string ClockStamp(std::chrono::system_clock::time_point when);

// The system clock.
WallClock SystemWallClock();

} // namespace ostrel
