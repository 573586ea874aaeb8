// The trim of the reader's temperature measurement: reading the calibration page, splitting its trim
// value into fine and coarse bits, and computing a corrected fine trim from two temperatures. Pure
// arithmetic on texts; the operations that fetch and show them live in ReaderOperations.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

// A calibration page is exactly this many characters; the trim value is its last three (hex digits).
inline constexpr size_t kCalibrationPageLength = 8;
inline constexpr size_t kTrimValueAt = 5;
inline constexpr size_t kTrimValueDigits = 3;
// Fine-trim steps per degree between the measured and the true temperature.
inline constexpr double kFineTrimStepsPerDegree = 8.93;

struct TrimBits {
    std::string fine;   // bits 9..5 of the trim value, "1"/"0", most significant first
    std::string coarse; // bits 4..0
};

// The page in the reply to "RD 4" (the reply text with its line end), or nullopt when the reply is no
// page: it carries the error mark or holds fewer than 8 characters before its line end.
std::optional<std::string> CalibrationPageFromReply(std::string_view reply);
// The trim value: characters 5 to 7 read as hex, stopping at the first non-hex character.
unsigned TrimValueOf(std::string_view page);
TrimBits TrimBitsOf(unsigned trimValue);
// True for a page that the trim arithmetic can work on: exactly 8 ASCII characters.
bool IsCalibrationPage(std::string_view page);

// A temperature text ("38.2", "38,2", "5") in thousandths of a degree, truncated toward zero; the
// leading decimal number counts, no number reads 0, values beyond int are held at its limits.
int TemperatureThousandths(std::string_view text);
// The text a temperature field shows once it loses the focus: "38,2" -> "38.2", "5" -> "5.0"; an
// empty text stays empty.
std::string NormalisedTemperatureText(std::string_view text);

// Rounds x/1000 to the nearest integer, halves away from zero.
long long RoundThousandths(long long x);

enum class NewTrimStatus { Ok, NoPage, OutOfRange };
struct NewTrim {
    NewTrimStatus status = NewTrimStatus::NoPage;
    std::string page; // the page with its trim digits replaced
    TrimBits bits;
};
// The corrected page for a reader that measured currentMilli where newMilli is true.
NewTrim ComputeNewTrim(std::string_view page, int currentMilli, int newMilli);

// The signed fine trim a page holds (bits 9..5 of its trim value), and the range the corrected one must
// stay in.
int FineTrimOf(std::string_view page);
inline constexpr int kFineTrimMin = -16;
inline constexpr int kFineTrimMax = 15;

// The new temperatures, in tenths of a degree as the field shows them, for which ComputeNewTrim on page
// and currentMilli gives a fine trim inside kFineTrimMin..kFineTrimMax (both ends included, in
// thousandths); nothing when page is no calibration page (or currentMilli lies where no tenth fits).
struct TemperatureRange {
    int lowMilli = 0;
    int highMilli = 0;
};
std::optional<TemperatureRange> NewTemperatureRange(std::string_view page, int currentMilli);
// "23.4" for 23400: a temperature as the fields show it.
std::string TemperatureText(int milli);

} // namespace ostrel
