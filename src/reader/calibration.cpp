#include "reader/calibration.h"

#include "reader/reader_protocol.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>

namespace ostrel {

namespace {

constexpr unsigned kFineShift = 5;
constexpr unsigned kFiveBits = 0x1F;
// A tenth of a degree in thousandths: the step of the temperature fields.
constexpr int kTenthMilli = 100;

std::string FiveBits(unsigned value) {
    std::string out;
    for (int bit = 4; bit >= 0; --bit) {
        out.push_back(((value >> bit) & 1u) != 0 ? '1' : '0');
    }
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// The leading decimal number of text (blanks, sign, digits, point, exponent) without regard to the
// locale, or 0 when there is none. Huge values come back as +-HUGE_VAL.
double LeadingNumber(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    const size_t start = i;
    auto digits = [&] {
        size_t n = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            ++i;
            ++n;
        }
        return n;
    };
    size_t mantissa = digits();
    if (i < text.size() && text[i] == '.') {
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0) {
        return 0.0;
    }
    size_t end = i;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            ++i;
        }
        if (digits() > 0) {
            end = i;
        }
    }
    double value = 0.0;
    const auto [ptr, ec] = std::from_chars(text.data() + start, text.data() + end, value);
    (void)ptr;
    if (ec == std::errc::result_out_of_range) {
        const std::string_view exponent = text.substr(start, end - start);
        value = exponent.find("e-") != std::string_view::npos || exponent.find("E-") != std::string_view::npos
                    ? 0.0
                    : HUGE_VAL;
    }
    return negative ? -value : value;
}

} // namespace

std::optional<std::string> CalibrationPageFromReply(std::string_view reply) {
    if (reply.find(kReplyErrorMark) != std::string_view::npos) {
        return std::nullopt;
    }
    // A short page would put the line end into the trim digits.
    if (reply.substr(0, reply.find('\r')).size() < kCalibrationPageLength) {
        return std::nullopt;
    }
    std::string page(reply);
    page.erase(kCalibrationPageLength, 2);
    return page;
}

unsigned TrimValueOf(std::string_view page) {
    unsigned value = 0;
    for (size_t i = kTrimValueAt; i < kTrimValueAt + kTrimValueDigits && i < page.size(); ++i) {
        const int digit = HexDigit(page[i]);
        if (digit < 0) {
            break;
        }
        value = value * 16 + static_cast<unsigned>(digit);
    }
    return value;
}

TrimBits TrimBitsOf(unsigned trimValue) {
    return {FiveBits((trimValue >> kFineShift) & kFiveBits), FiveBits(trimValue & kFiveBits)};
}

bool IsCalibrationPage(std::string_view page) {
    return page.size() == kCalibrationPageLength &&
           std::all_of(page.begin(), page.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

int TemperatureThousandths(std::string_view text) {
    std::string dotted(text);
    std::replace(dotted.begin(), dotted.end(), ',', '.');
    const double milli = std::trunc(LeadingNumber(dotted) * 1000.0);
    return static_cast<int>(std::clamp(milli, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
}

std::string NormalisedTemperatureText(std::string_view text) {
    if (text.empty()) {
        return {};
    }
    const float degrees = static_cast<float>(TemperatureThousandths(text)) / 1000.0f;
    std::array<char, 64> buf{};
    const auto result =
        std::to_chars(buf.data(), buf.data() + buf.size(), degrees, std::chars_format::fixed, 1);
    return std::string(buf.data(), result.ptr);
}

long long RoundThousandths(long long x) {
    const long long q = x / 1000;
    const long long r = x - 1000 * q;
    if (x > 0 && r >= 500) {
        return q + 1;
    }
    if (x <= 0 && r <= -500) {
        return q - 1;
    }
    return q;
}

NewTrim ComputeNewTrim(std::string_view page, int currentMilli, int newMilli) {
    NewTrim result;
    if (!IsCalibrationPage(page)) {
        return result;
    }
    const unsigned coarse = TrimValueOf(page) & kFiveBits;
    const int signedFine = FineTrimOf(page);
    const double difference = static_cast<double>(static_cast<long long>(currentMilli) - newMilli);
    // Temperatures are held to int, so x stays far inside long long.
    const auto x =
        static_cast<long long>(std::trunc(signedFine * 1000.0 - difference * kFineTrimStepsPerDegree));
    const long long n = RoundThousandths(x);
    if (n < kFineTrimMin || n > kFineTrimMax) {
        result.status = NewTrimStatus::OutOfRange;
        return result;
    }
    const auto pattern = static_cast<unsigned>(n < 0 ? n + 32 : n);
    char digits[8];
    std::snprintf(digits, sizeof digits, "%03X", pattern * 32 + coarse);
    result.page = std::string(page.substr(0, kTrimValueAt)) + digits;
    result.bits = {FiveBits(pattern), FiveBits(coarse)};
    result.status = NewTrimStatus::Ok;
    return result;
}

int FineTrimOf(std::string_view page) {
    const unsigned fine = (TrimValueOf(page) >> kFineShift) & kFiveBits;
    return fine < 16 ? static_cast<int>(fine) : static_cast<int>(fine) - 32;
}

std::optional<TemperatureRange> NewTemperatureRange(std::string_view page, int currentMilli) {
    if (!IsCalibrationPage(page)) {
        return std::nullopt;
    }
    const auto fits = [&](long long newMilli) {
        return newMilli >= INT_MIN && newMilli <= INT_MAX &&
               ComputeNewTrim(page, currentMilli, static_cast<int>(newMilli)).status == NewTrimStatus::Ok;
    };
    // Where the fine trim stays as it is: the new trim is 0 steps away there, inside the range whatever
    // the page holds. From that tenth the range is walked out a tenth at a time (each moves the trim by
    // less than one step, so no end is passed over): the ends are exactly what ComputeNewTrim takes.
    const double steady = currentMilli - FineTrimOf(page) * 1000.0 / kFineTrimStepsPerDegree;
    const long long start = std::llround(steady / kTenthMilli) * kTenthMilli;
    if (!fits(start)) {
        return std::nullopt; // a current temperature at the very end of int: no tenth beside it fits
    }
    TemperatureRange range;
    long long low = start;
    while (fits(low - kTenthMilli)) {
        low -= kTenthMilli;
    }
    long long high = start;
    while (fits(high + kTenthMilli)) {
        high += kTenthMilli;
    }
    range.lowMilli = static_cast<int>(std::clamp<long long>(low, INT_MIN, INT_MAX));
    range.highMilli = static_cast<int>(std::clamp<long long>(high, INT_MIN, INT_MAX));
    return range;
}

std::string TemperatureText(int milli) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", milli / 1000.0);
    return text;
}

} // namespace ostrel
