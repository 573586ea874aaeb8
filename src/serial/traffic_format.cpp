#include "serial/traffic_format.h"

#include "platform/calendar_time.h"

#include <cstdio>
#include <ctime>

namespace ostrel {

std::string TrafficTimestamp(std::chrono::system_clock::time_point when) {
    const auto sinceEpoch = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch());
    const auto ms = static_cast<int>(sinceEpoch.count() % 1000);
    const std::time_t seconds = std::chrono::system_clock::to_time_t(
        std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch)));
    const std::tm utc = UtcCalendarTime(seconds);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &utc);
    char out[48];
    std::snprintf(out, sizeof out, "%s.%03d", text, ms);
    return out;
}

std::string TrafficLine(TrafficDirection direction, std::string_view text) {
    switch (direction) {
    case TrafficDirection::Sent:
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
