#include "base/stamp_text.h"

#include <cstdio>

namespace ostrel {

namespace {

// Whether value fits `width` decimal digits without a sign.
bool FitsDigits(int value, int width) {
    int limit = 1;
    for (int i = 0; i < width; ++i) {
        limit *= 10;
    }
    return value >= 0 && value < limit;
}

// value as exactly `width` digits, zero-padded, as "%0*d" writes a value that fits them.
void AppendDigits(std::string& text, int value, int width) {
    char digits[8];
    for (int i = width - 1; i >= 0; --i) {
        digits[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    text.append(digits, static_cast<size_t>(width));
}

} // namespace

std::string MillisecondStamp(const std::tm& fields, int millisecond, StampParts parts, char separator) {
    const bool date = parts == StampParts::DateAndTime;
    // Written digit by digit: the console stamps every line it shows, and at a flood of lines the
    // formatting of snprintf was most of a stamp's time. Fields out of their usual range (never from
    // the calendar functions) are written by snprintf as before.
    const bool usual = FitsDigits(fields.tm_hour, 2) && FitsDigits(fields.tm_min, 2) &&
                       FitsDigits(fields.tm_sec, 2) && FitsDigits(millisecond, 3) &&
                       (!date || (FitsDigits(fields.tm_year + 1900, 4) && FitsDigits(fields.tm_mon + 1, 2) &&
                                  FitsDigits(fields.tm_mday, 2)));
    if (usual) {
        std::string text;
        text.reserve(24);
        if (date) {
            AppendDigits(text, fields.tm_year + 1900, 4);
            text += '-';
            AppendDigits(text, fields.tm_mon + 1, 2);
            text += '-';
            AppendDigits(text, fields.tm_mday, 2);
            text += separator;
        }
        AppendDigits(text, fields.tm_hour, 2);
        text += ':';
        AppendDigits(text, fields.tm_min, 2);
        text += ':';
        AppendDigits(text, fields.tm_sec, 2);
        text += '.';
        AppendDigits(text, millisecond, 3);
        return text;
    }
    char text[64];
    if (!date) {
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
