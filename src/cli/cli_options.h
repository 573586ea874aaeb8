// Checks shared by the options of every `ostrel` subcommand: values that must not be empty, numbers
// with a readable range, and spotting a mistyped subcommand before CLI11 reports it as a stray
// argument.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace ostrel::cli {

// The highest baud rate a serial driver is asked for.
inline constexpr long long kMaxBaud = 4000000;

// Refuses an empty value: "--xml ''" from an unset variable must not pass for "not given".
CLI::Validator NonEmpty(const std::string& option);
// Accepts a whole decimal number from low to high; the message names the option and the range.
CLI::Validator NumberIn(const std::string& option, long long low, long long high);
// The first word on the command line where a subcommand is expected that names none (empty when
// every such word is one). Options and their values are skipped.
std::string UnknownSubcommand(const CLI::App& app, int argc, char** argv);
// The first word on the command line that looks like an option ("-x", "--name", "--name=value") and
// names none of the program's or of the subcommands given before it (empty when every such word does):
// CLI11 alone would report a missing subcommand for `ostrel --bogus`. Values of options are skipped.
std::string UnknownOption(const CLI::App& app, int argc, char** argv);

} // namespace ostrel::cli
