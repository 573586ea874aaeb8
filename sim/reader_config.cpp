#include "reader_config.h"

#include "platform/file_io.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <sstream>
#include <string_view>

namespace ostrel::sim {
namespace {

enum class ValueKind {
    kDecimal, // a decimal number in [min, max], answered without leading zeros
    kHex,     // exactly `digits` hexadecimal digits, kept and answered as received
    kChoice,  // one of the listed decimal values
};

struct SettingSpec {
    std::string_view keyword;
    ValueKind kind;
    int min;
    int max;                  // kDecimal: range; kHex: min = max = digit count
    std::string_view choices; // kChoice: the accepted values, blank separated
    std::string_view factory;
};

// Every setting the reader keeps, with the values it accepts.
constexpr std::array<SettingSpec, 27> kSettings = {{
    {"ARD", ValueKind::kChoice, 0, 0, "0 1", "1"},       // data output on/off
    {"TRT", ValueKind::kHex, 4, 4, "", "0001"},          // transponder type mask
    {"TTYPE", ValueKind::kChoice, 0, 0, "0 1 2", "0"},   // temperature transponder: none, EM 4115, EL 9265
    {"CDB", ValueKind::kChoice, 0, 0, "0 1", "0"},       // check dbb
    {"TUNIT", ValueKind::kChoice, 0, 0, "0 1", "0"},     // Celsius, Fahrenheit
    {"HID", ValueKind::kChoice, 0, 0, "0 1", "0"},       // USB keyboard mode
    {"TON", ValueKind::kDecimal, 1, 20, "", "3"},        // switch-off time, 10 s units
    {"TOR", ValueKind::kDecimal, 10, 250, "", "50"},     // reading time, 0.1 s units
    {"VMC", ValueKind::kChoice, 0, 0, "0 1", "1"},       // vibration
    {"SOUT", ValueKind::kChoice, 0, 0, "0 1", "0"},      // ISO 24631-6 or custom serial output
    {"AP", ValueKind::kHex, 12, 12, "", "000000000000"}, // pre characters (serial)
    {"HP", ValueKind::kHex, 12, 12, "", "000000000000"}, // pre characters (keyboard)
    {"AS", ValueKind::kHex, 2, 2, "", "20"},             // separator 1
    {"HS", ValueKind::kHex, 2, 2, "", "20"},
    {"AD", ValueKind::kHex, 4, 4, "", "2020"}, // separator 2
    {"HD", ValueKind::kHex, 4, 4, "", "2020"},
    {"AT", ValueKind::kHex, 4, 4, "", "0D0A"}, // post characters
    {"HT", ValueKind::kHex, 4, 4, "", "0D0A"},
    {"SEMI", ValueKind::kChoice, 0, 0, "0 1", "0"},     // SEMI carrier-ID mode
    {"ALGO", ValueKind::kDecimal, 0, 99, "", "14"},     // read/write algorithm
    {"CIDO", ValueKind::kDecimal, 0, 15, "", "0"},      // carrier ID offset
    {"CIDL", ValueKind::kDecimal, 0, 16, "", "0"},      // carrier ID length
    {"CIDF", ValueKind::kChoice, 0, 0, "0 1", "0"},     // carrier ID format hex, ASCII
    {"FD", ValueKind::kChoice, 0, 0, "1 2 3 4 7", "2"}, // data format
    {"BT", ValueKind::kChoice, 0, 0, "0 1", "0"},       // bluetooth
    {"BTM", ValueKind::kChoice, 0, 0, "0 1", "0"},      // bluetooth serial port, HID keyboard
    {"DBA", ValueKind::kChoice, 0, 0, "0 1", "1"},      // internal database
}};

const SettingSpec* FindSetting(const std::string& keyword) {
    auto it = std::find_if(kSettings.begin(), kSettings.end(),
                           [&](const SettingSpec& s) { return s.keyword == keyword; });
    return it == kSettings.end() ? nullptr : &*it;
}

std::optional<int> ParseDecimal(const std::string& text) {
    if (text.empty() || text.size() > 6 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    return std::stoi(text);
}

} // namespace

ReaderConfig DefaultConfig() {
    ReaderConfig config;
    for (const auto& s : kSettings) {
        config[std::string(s.keyword)] = std::string(s.factory);
    }
    return config;
}

bool IsSetting(const std::string& keyword) {
    return FindSetting(keyword) != nullptr;
}

std::optional<std::string> NormaliseSetting(const std::string& keyword, const std::string& value) {
    const SettingSpec* spec = FindSetting(keyword);
    if (!spec) {
        return std::nullopt;
    }
    switch (spec->kind) {
    case ValueKind::kDecimal: {
        const auto n = ParseDecimal(value);
        if (!n || *n < spec->min || *n > spec->max) {
            return std::nullopt;
        }
        return std::to_string(*n);
    }
    case ValueKind::kHex: {
        if (value.size() != static_cast<size_t>(spec->min) ||
            !std::all_of(value.begin(), value.end(),
                         [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); })) {
            return std::nullopt;
        }
        return value;
    }
    case ValueKind::kChoice: {
        const auto n = ParseDecimal(value);
        if (!n) {
            return std::nullopt;
        }
        const std::string text = std::to_string(*n);
        std::istringstream choices{std::string(spec->choices)};
        std::string choice;
        while (choices >> choice) {
            if (choice == text) {
                return text;
            }
        }
        return std::nullopt;
    }
    }
    return std::nullopt;
}

std::string FormatConfig(const ReaderConfig& config) {
    std::string text;
    for (const auto& [key, value] : config) {
        text += key + "=" + value + "\n";
    }
    return text;
}

ReaderConfig ParseConfig(const std::string& text) {
    ReaderConfig config = DefaultConfig();
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        const auto eq = line.find('=');
        if (eq == std::string::npos) {
            continue;
        }
        const std::string key = line.substr(0, eq);
        if (auto value = NormaliseSetting(key, line.substr(eq + 1))) {
            config[key] = *value;
        }
    }
    return config;
}

Result<ReaderConfig> LoadConfigFile(const std::string& path) {
    auto text = ReadWholeFile(path, kMaxStateFileBytes);
    if (!text) {
        return Error{text.error().code, path + ": " + text.error().text};
    }
    return ParseConfig(*text);
}

Status SaveConfigFile(const std::string& path, const ReaderConfig& config) {
    // Replaced as a whole, so a crash never leaves half a state file.
    if (auto written = WriteFileAtomic(path, FormatConfig(config)); !written) {
        return Error{written.error().code, path + ": " + written.error().text};
    }
    return {};
}

} // namespace ostrel::sim
