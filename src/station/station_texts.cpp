#include "station/station_texts.h"

#include "base/hex_text.h"
#include "station/station_clock.h"

#include <algorithm>
#include <cctype>

namespace ostrel {
namespace {

std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

} // namespace

std::string UtcTimestamp() {
    return UtcSecondText(SystemStationClock().UtcMs());
}

std::string OneLine(const std::string& text) {
    std::string line;
    bool breakPending = false;
    for (const char c : text) {
        if (c == '\r' || c == '\n') {
            breakPending = true;
            continue;
        }
        if (breakPending && !line.empty()) {
            line += ' ';
        }
        breakPending = false;
        line += c;
    }
    return line;
}

bool VersionShowsCrc(const std::string& reply, uint32_t crc) {
    return Upper(reply).find(HexNumber(crc, 8)) != std::string::npos;
}

} // namespace ostrel

namespace ostrel {

std::string LockedReason(const std::string& key, unsigned count, unsigned maxFailures) {
    return "locked: " + std::to_string(count) + " failed runs in a row at " + key +
           " (max-failures = " + std::to_string(maxFailures) + ")";
}

} // namespace ostrel
