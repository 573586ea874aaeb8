// The checks `ostrel` makes on what it is given before a reader operation runs, so that a script's
// mistake (the wrong file, an unset variable, a typo in a number) fails instead of sending defaults or
// blanks to the reader. Pure apart from reading the settings file.
#pragma once

#include <CLI/CLI.hpp>
#include <cstddef>
#include <string>
#include <string_view>

namespace ostrel::cli {

// Why the file at path cannot serve as the settings file: missing (unless allowMissing), unreadable,
// or without a [settings] section (a HEX file, an empty file, random bytes). Empty when it can.
std::string SettingsFileRefusal(const std::string& path, bool allowMissing);
// True for tag data that would be written as blanks only.
bool IsBlankTagData(std::string_view data);
// The first count characters of utf8 (a character is a lead byte and its continuation bytes).
std::string FirstCharacters(std::string_view utf8, size_t count);
// A temperature as a person types it: optional sign, digits, and a fraction after a point or a comma.
bool IsTemperatureText(std::string_view text);
// Adds --settings FILE to command ("-": standard input; otherwise the file must exist).
CLI::Option* AddSettingsOption(CLI::App* command, std::string& path);
// Refuses what IsTemperatureText refuses, naming option.
CLI::Validator TemperatureValidator(const std::string& option);

} // namespace ostrel::cli
