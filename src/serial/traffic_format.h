// How the traffic on a serial link is written down, the same for the window's traffic log and for
// `ostrel -v` and `ostrel --log`: one line per command sent (">> ") or line received ("<< "), and in a
// log file after a UTC timestamp with milliseconds. Pure: the caller supplies the time.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace ostrel {

// Sent and Received are the line's traffic; Note is what the program did meanwhile that has no line of
// its own (a firmware update's stages over the bootloader's binary frames).
enum class TrafficDirection { Sent, Received, Note };

// "2026-12-13 05:47:37.123": the time in UTC, with milliseconds.
std::string TrafficTimestamp(std::chrono::system_clock::time_point when);
// ">> VER\n", "<< OSTREL V1.2\n" or "-- erasing\n". A command is shown up to its first CR (what
// follows is its line end); a received line and a note are shown as they came.
std::string TrafficLine(TrafficDirection direction, std::string_view text);
// The log file's form: the timestamp, a blank, then TrafficLine.
std::string TrafficLogLine(TrafficDirection direction, std::string_view text,
                           std::chrono::system_clock::time_point when);

} // namespace ostrel
