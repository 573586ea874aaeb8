// How the traffic on a serial link is written down, the same for the window's traffic log and for
// `ostrel -v` and `ostrel --log`: one line per command sent (">> ") or line received ("<< "), and in a
// log file after a UTC timestamp with milliseconds. Pure: the caller supplies the time.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace ostrel {

enum class TrafficDirection { Sent, Received };

// "2026-12-13 05:47:37.123": the time in UTC, with milliseconds.
std::string TrafficTimestamp(std::chrono::system_clock::time_point when);
// ">> VER\n" or "<< OSTREL V1.2\n". A command is shown up to its first CR (what follows is its line
// end); a received line is shown as it came.
std::string TrafficLine(TrafficDirection direction, std::string_view text);
// The log file's form: the timestamp, a blank, then TrafficLine.
std::string TrafficLogLine(TrafficDirection direction, std::string_view text,
                           std::chrono::system_clock::time_point when);

} // namespace ostrel
