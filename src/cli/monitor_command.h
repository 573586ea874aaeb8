// `ostrel monitor`: watching a reader as a serial terminal shows it. Every line the reader sends is
// printed as it arrives, with the local wall-clock time (or as a JSON object per line), until a count
// or a duration is reached or the operator stops it; a lost port is waited for and picked up again by
// the link. Nothing is ever sent to the reader.
#pragma once

#include "cli/cli_context.h"

#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace ostrel::cli {

// Adds the "monitor" subcommand to app.
void AddMonitorCommand(CLI::App& app, CliContext& ctx);

// The wall-clock time of a received line, in the local zone, as the monitor shows it.
struct MonitorStamp {
    int year = 1970;
    int month = 1; // 1 to 12
    int day = 1;   // 1 to 31
    int hour = 0;
    int minute = 0;
    int second = 0; // 0 to 60 (a leap second)
    int millisecond = 0;
    int utcOffsetMinutes = 0; // local time minus UTC
};

// when in the machine's local zone, with its offset from UTC at that moment.
MonitorStamp StampOf(std::chrono::system_clock::time_point when);
// "2026-12-13 19:53:21.123": the plain output's prefix (local time, as a clock on the wall shows it).
std::string PlainStampText(const MonitorStamp& stamp);
// "2026-12-13T19:53:21.123+01:00" (ISO 8601 with the zone's offset): the JSON form, unambiguous for a
// program that reads it in another zone.
std::string IsoStampText(const MonitorStamp& stamp);

// How the monitor writes lines.
struct MonitorFormat {
    bool time = true;  // prefix each line with its wall-clock time
    bool json = false; // one JSON object per line instead of the plain text
};

// One received line as the monitor writes it, its LF included: "STAMP LINE\n", "LINE\n" without the
// time, or {"time":"ISO STAMP"|null,"line":"..."} with --json. The line's bytes are written as the
// reader sent them in the plain form (as `send` prints them) and as a JSON string literal otherwise.
std::string MonitorLine(std::string_view line, const MonitorStamp& stamp, const MonitorFormat& format);
// The --json output's last object when the watch ended with bytes unread:
// {"time":"...","dropped_bytes":N} (time null with --no-time), with its newline.
std::string UnreadJson(uint64_t bytes, const MonitorStamp& stamp, const MonitorFormat& format);

} // namespace ostrel::cli
