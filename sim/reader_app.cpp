/*
 * Interprets one command line of the reader application. It splits the line into an upper-cased
 * keyword and the text after the first blank, then dispatches to helpers that check the argument
 * and update ReaderAppState. Each command returns its reply lines plus an AppAction for the caller
 * to carry out. Value checks come before the transponder check, so a malformed "WD" or "RD" gets
 * its error line even with no tag present.
 */
#include "reader_app.h"

#include "base/text.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace ostrel::sim {
namespace {

constexpr const char* kUnknownCommand = "# unknown command";
constexpr const char* kBadValue = "# invalid value";
constexpr const char* kReadError = "# read error";
constexpr const char* kNoTag = "NO TAG"; // must not hold "ACK": the terminal looks for it
constexpr const char* kWritten = "ACK";
constexpr const char* kOk = "OK";
constexpr const char* kEnteringBootloader = "BOOTLOADER";
constexpr const char* kEmptyDatabase = "DB EMPTY";
constexpr const char* kChannelCommand = "0FLASH"; // + channel digit: addressed to a multiplexer, not us

bool AllDigits(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// True for an empty string; callers check the length first.
bool AllHex(const std::string& s) {
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// Three two-digit numbers from six digits, each checked against its upper bound; false when malformed.
bool SplitSixDigits(const std::string& arg, int max0, int min1, int max1, int (&out)[3]) {
    // "235959" splits into 23, 59, 59. Only the first number's maximum and the second's range are
    // checked here; the caller bounds the third.
    if (arg.size() != 6 || !AllDigits(arg)) {
        return false;
    }
    for (int i = 0; i < 3; ++i) {
        out[i] = (arg[2 * i] - '0') * 10 + (arg[2 * i + 1] - '0');
    }
    return out[0] <= max0 && out[1] >= min1 && out[1] <= max1;
}

AppReply Line(std::string text, AppAction action = AppAction::kNone) {
    return {{std::move(text)}, action};
}

AppReply SetTime(ReaderAppState& state, const std::string& arg) {
    int hms[3];
    // The seconds are checked here because SplitSixDigits does not bound the third number;
    // "120060" is refused.
    if (!SplitSixDigits(arg, 23, 0, 59, hms) || hms[2] > 59) {
        return Line(kBadValue);
    }
    char text[40];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", hms[0], hms[1], hms[2]);
    state.time = text;
    return Line(state.time);
}

AppReply SetDate(ReaderAppState& state, const std::string& arg) {
    int dmy[3];
    // The day is bounded above by SplitSixDigits and below here, so day 00 is refused. The year is
    // two digits added to 2000: "311299" becomes "31.12.2099".
    if (!SplitSixDigits(arg, 31, 1, 12, dmy) || dmy[0] < 1) {
        return Line(kBadValue);
    }
    char text[40];
    std::snprintf(text, sizeof text, "%02d.%02d.%04d", dmy[0], dmy[1], 2000 + dmy[2]);
    state.date = text;
    return Line(state.date);
}

AppReply WriteWord(ReaderAppState& state, const std::string& arg) {
    // The argument is "N DATA", split at its first blank: "8 0a0b0c0d" gives word 8 and data
    // "0a0b0c0d".
    const auto blank = arg.find(' ');
    if (blank == std::string::npos) {
        return Line(kBadValue);
    }
    const std::string word = arg.substr(0, blank);
    const std::string data = arg.substr(blank + 1);
    // At most two digits keeps stoi within int range; the data must be exactly eight hexadecimal
    // digits.
    if (!AllDigits(word) || word.size() > 2 || data.size() != 8 || !AllHex(data)) {
        return Line(kBadValue);
    }
    const int n = std::stoi(word);
    if (n < kFirstUserWord || n > kLastUserWord) {
        return Line(kBadValue);
    }
    if (!state.tagPresent) {
        return Line(kNoTag);
    }
    // The word is stored upper-cased, so "RD" later answers "0A0B0C0D" whatever case was sent.
    state.tagWords[n] = Upper(data);
    return Line(kWritten);
}

// "RD N": the calibration page, or a word of the transponder in the field (its UID word, or a user
// word as "WD" left it; a word never written reads as zeros).
AppReply ReadPage(const ReaderAppState& state, const std::string& arg) {
    // An empty argument fails AllDigits; more than two digits is a read error, not a page.
    if (!AllDigits(arg) || arg.size() > 2) {
        return Line(kReadError);
    }
    const int n = std::stoi(arg);
    // The calibration page answers whether or not a transponder lies in the field.
    if (n == kCalibrationPage) {
        return Line(state.calPage);
    }
    const bool uid = n == kHitagUidWord || n == kEmUidWord;
    if (!uid && (n < kFirstUserWord || n > kLastUserWord)) {
        return Line(kReadError);
    }
    if (!state.tagPresent) {
        return Line(kNoTag);
    }
    if (uid) {
        return Line(state.tagUid);
    }
    const auto word = state.tagWords.find(n);
    return Line(word == state.tagWords.end() ? std::string("00000000") : word->second);
}

AppReply ListDatabase(const ReaderAppState& state) {
    // An empty database gets one line "DB EMPTY"; otherwise one reply line per record, oldest
    // first.
    if (state.database.empty()) {
        return Line(kEmptyDatabase);
    }
    return {state.database, AppAction::kNone};
}

AppReply Setting(ReaderAppState& state, const std::string& keyword, const std::string& arg, bool hasArg) {
    if (!hasArg) {
        // The keyword has passed IsSetting, and DefaultConfig fills in every setting, so this
        // reads a stored value.
        return Line(state.config[keyword]);
    }
    // The value is normalised before it is stored and echoed: a decimal "007" becomes "7".
    const auto value = NormaliseSetting(keyword, arg);
    if (!value) {
        return Line(kBadValue);
    }
    state.config[keyword] = *value;
    return Line(*value);
}

} // namespace

AppReply HandleAppLine(ReaderAppState& state, const std::string& line, const std::string& version) {
    // An empty line, a bare CR, answers "OK".
    if (line.empty()) {
        return Line(kOk);
    }
    // Exactly "0FLASH" plus one digit gets an empty reply: no lines and no action, so nothing is
    // sent.
    if (line.size() == 7 && line.rfind(kChannelCommand, 0) == 0 &&
        std::isdigit(static_cast<unsigned char>(line[6]))) {
        return {};
    }
    const auto blank = line.find(' ');
    const bool hasArg = blank != std::string::npos;
    // Only the keyword is upper-cased, so commands are case-insensitive while arguments keep their
    // case ("time 120000" sets the clock).
    const std::string keyword = Upper(line.substr(0, blank));
    const std::string arg = hasArg ? line.substr(blank + 1) : std::string();

    if (keyword == "VER" && !hasArg) {
        return Line(version);
    }
    // Both "FLASH" and "FLASH 1" enter the bootloader; any other argument falls through to "#
    // unknown command".
    if (keyword == "FLASH" && (!hasArg || arg == "1")) {
        return Line(kEnteringBootloader, AppAction::kEnterBootloader);
    }
    if (keyword == "VSAVE" && !hasArg) {
        // saved is updated before the caller writes the state file on kSaveConfig.
        state.saved = state.config;
        return Line(kOk, AppAction::kSaveConfig);
    }
    if (keyword == "WD" && hasArg) {
        return WriteWord(state, arg);
    }
    if (keyword == "RD" && hasArg) {
        return ReadPage(state, arg);
    }
    if (keyword == "SL" && !hasArg) {
        return ListDatabase(state);
    }
    if (keyword == "DL" && !hasArg) {
        state.database.clear();
        return Line(kOk, AppAction::kDatabaseCleared);
    }
    // TIME and DATE take an optional argument: without one they report the stored value, with one
    // they set it.
    if (keyword == "TIME") {
        return hasArg ? SetTime(state, arg) : Line(state.time);
    }
    if (keyword == "DATE") {
        return hasArg ? SetDate(state, arg) : Line(state.date);
    }
    // Settings are tried after the fixed commands, so a keyword matched above never reaches a
    // setting.
    if (IsSetting(keyword)) {
        return Setting(state, keyword, arg, hasArg);
    }
    return Line(kUnknownCommand);
}

} // namespace ostrel::sim
