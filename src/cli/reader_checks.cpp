/*
 * Checks input before a reader operation runs: whether a path can serve as the settings file,
 * whether tag data is blank, a character-wise cut of UTF-8 text, and the shape of a typed
 * temperature. It also builds CLI11 validators on these checks. Only the settings check reads a
 * file.
 */
#include "cli/reader_checks.h"

#include "base/text.h"
#include "cli/standard_streams.h"
#include "platform/ini_file.h"
#include "settings/settings_file.h"

#include <cctype>
#include <filesystem>

namespace ostrel::cli {
namespace {

// UTF-8 continuation bytes have the form 10xxxxxx, so the mask keeps the top two bits and compares
// them with 10.
bool IsContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

} // namespace

std::string SettingsFileRefusal(const std::string& path, bool allowMissing) {
    std::error_code ec;
    // An error from exists leaves it returning false, so a path that cannot be checked counts as
    // missing, since ec is not looked at.
    if (!std::filesystem::exists(path, ec)) {
        return allowMissing ? std::string()
                            : "no settings file " + path + " (name one with --settings, or give --defaults)";
    }
    const auto text = ReadIniFile(path);
    if (!text) {
        return "cannot read the settings file " + path + ": " + text.error().text;
    }
    if (!HasSettingsSection(text.value())) {
        return path + " is no settings file: it has no [settings] section";
    }
    return {};
}

bool IsBlankTagData(std::string_view data) {
    return Trim(data).empty();
}

std::string FirstCharacters(std::string_view utf8, size_t count) {
    size_t characters = 0;
    for (size_t i = 0; i < utf8.size(); ++i) {
        // characters counts lead bytes, and the lead byte that would start character count+1 ends
        // the cut before it. Example: "aéb" with count 2 passes 'a' at 0 and 'é' at 1, then 'b' at
        // 3 matches, so "aé" is returned.
        if (!IsContinuationByte(utf8[i]) && characters++ == count) {
            return std::string(utf8.substr(0, i));
        }
    }
    return std::string(utf8);
}

bool IsTemperatureText(std::string_view text) {
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        text.remove_prefix(1);
    }
    size_t digits = 0;
    bool separator = false;
    for (const char c : text) {
        if (std::isdigit(static_cast<unsigned char>(c))) {
            ++digits;
        } else if ((c == '.' || c == ',') && !separator) {
            separator = true;
        } else {
            return false;
        }
    }
    return digits > 0;
}

CLI::Validator TemperatureValidator(const std::string& option) {
    return CLI::Validator(
        [option](std::string& value) {
            return IsTemperatureText(value)
                       ? std::string()
                       : option + " takes a temperature such as 38.2 or 38,2, not '" + value + "'";
        },
        "TEMPERATURE");
}

CLI::Option* AddSettingsOption(CLI::App* command, std::string& path) {
    return command
        ->add_option("--settings", path,
                     "Settings file to load (default: \"Ostrel Terminal.ini\" in the working\n"
                     "directory; \"-\": standard input); a file without a [settings] section is refused")
        ->check(CLI::Validator(
            [](std::string& given) {
                // "-" skips the existence check. CLI::ExistingFile gives an empty string for an
                // existing file and an error text otherwise.
                return IsStandardStream(given) ? std::string() : CLI::ExistingFile(given);
            },
            "FILE"));
}

} // namespace ostrel::cli
