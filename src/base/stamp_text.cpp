#include "base/stamp_text.h"

#include <cstdio>

namespace ostrel {

std::string MillisecondStamp(const std::tm& fields, int millisecond, StampParts parts, char separator) {
    char text[64];
    if (parts == StampParts::TimeOfDay) {
        std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", fields.tm_hour, fields.tm_min, fields.tm_sec,
                      millisecond);
    } else {
        std::snprintf(text, sizeof text, "%04d-%02d-%02d%c%02d:%02d:%02d.%03d", fields.tm_year + 1900,
                      fields.tm_mon + 1, fields.tm_mday, separator, fields.tm_hour, fields.tm_min,
                      fields.tm_sec, millisecond);
    }
    return text;
}

} // namespace ostrel
