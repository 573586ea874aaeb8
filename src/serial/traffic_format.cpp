/*
 * Formats serial traffic for display and logs: TrafficLine picks a prefix by direction,
 * TrafficTimestamp turns a time point into a UTC stamp with milliseconds, and TrafficLogLine joins
 * the two with a blank.
 */
#include "serial/traffic_format.h"

#include "base/stamp_text.h"
#include "platform/calendar_time.h"

#include <cstdio>
#include <ctime>

namespace ostrel {

std::string TrafficTimestamp(std::chrono::system_clock::time_point when) {
    const auto sinceEpoch = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch());
    // The milliseconds are the remainder of the count since the epoch, and the seconds below are
    // that count truncated to whole seconds, so 1500 ms gives second 1 and .500.
    const auto ms = static_cast<int>(sinceEpoch.count() % 1000);
    const std::time_t seconds = std::chrono::system_clock::to_time_t(
        std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch)));
    return MillisecondStamp(UtcCalendarTime(seconds), ms, StampParts::DateAndTime, ' ');
}

std::string TrafficLine(TrafficDirection direction, std::string_view text) {
    switch (direction) {
    case TrafficDirection::Sent:
        // A sent command is cut at its first CR, so "VER\r" becomes ">> VER\n"; text without a CR
        // is kept whole.
        return ">> " + std::string(text.substr(0, text.find('\r'))) + "\n";
    case TrafficDirection::Received:
        return "<< " + std::string(text) + "\n";
    case TrafficDirection::Note:
        return "-- " + std::string(text) + "\n";
    }
    return {};
}

std::string TrafficLogLine(TrafficDirection direction, std::string_view text,
                           std::chrono::system_clock::time_point when) {
    return TrafficTimestamp(when) + " " + TrafficLine(direction, text);
}

} // namespace ostrel
