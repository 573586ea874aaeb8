#include "cli/cli_options.h"

#include <charconv>

namespace ostrel::cli {

CLI::Validator NonEmpty(const std::string& option) {
    return CLI::Validator(
        [option](std::string& value) {
            return value.empty() ? option + " must not be empty" : std::string();
        },
        "NOT EMPTY");
}

CLI::Validator NumberIn(const std::string& option, long long low, long long high) {
    const std::string range = std::to_string(low) + " to " + std::to_string(high);
    return CLI::Validator(
        [option, low, high, range](std::string& value) {
            long long number = 0;
            const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
            if (error != std::errc() || end != value.data() + value.size() || number < low || number > high) {
                return option + " takes a whole number from " + range + ", not '" + value + "'";
            }
            return std::string();
        },
        range);
}

namespace {

// The option a word on the command line names, in the scope of the subcommand current or one of its
// parents (global options may follow the subcommand); null when none. "--name=value" names "--name",
// and "-vq" its first letter's option.
const CLI::Option* OptionOf(const CLI::App* current, const std::string& word) {
    std::string name = word.substr(0, word.find('='));
    if (name.size() > 2 && name[1] != '-') {
        name = name.substr(0, 2);
    }
    for (const CLI::App* scope = current; scope != nullptr; scope = scope->get_parent()) {
        try {
            if (const CLI::Option* option = scope->get_option_no_throw(name); option != nullptr) {
                return option;
            }
        } catch (const CLI::Error&) {
        }
    }
    return nullptr;
}

// Walks the command line as CLI11 will: options (with the values they consume) and subcommand names.
// Returns the first option word that names no option when wantOption, else the first word where a
// subcommand is expected that names none; empty when there is none.
std::string FirstUnknown(const CLI::App& app, int argc, char** argv, bool wantOption) {
    const CLI::App* current = &app;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--") {
            return {};
        }
        if (word.size() > 1 && word[0] == '-') {
            const CLI::Option* option = OptionOf(current, word);
            if (option == nullptr) {
                if (wantOption) {
                    return word.substr(0, word.find('='));
                }
                continue;
            }
            // An option that takes a value and does not carry it with "=" consumes the next word.
            if (option->get_items_expected_max() > 0 && word.find('=') == std::string::npos &&
                (word.size() == 2 || word[1] == '-')) {
                ++i;
            }
            continue;
        }
        const auto subcommands = current->get_subcommands([](const CLI::App*) { return true; });
        if (subcommands.empty()) {
            // Positional arguments of the last subcommand: only options are left to look at.
            continue;
        }
        const CLI::App* next = nullptr;
        for (const CLI::App* sub : subcommands) {
            if (sub->check_name(word)) {
                next = sub;
            }
        }
        if (next == nullptr) {
            if (!wantOption) {
                return word;
            }
            continue;
        }
        current = next;
    }
    return {};
}

} // namespace

std::string UnknownSubcommand(const CLI::App& app, int argc, char** argv) {
    return FirstUnknown(app, argc, argv, false);
}

std::string UnknownOption(const CLI::App& app, int argc, char** argv) {
    return FirstUnknown(app, argc, argv, true);
}

} // namespace ostrel::cli
