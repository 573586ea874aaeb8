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

std::string UnknownSubcommand(const CLI::App& app, int argc, char** argv) {
    const CLI::App* current = &app;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--") {
            return {};
        }
        if (word.size() > 1 && word[0] == '-') {
            // An option that takes a value and does not carry it with "=" consumes the next word.
            const CLI::Option* option = nullptr;
            for (const CLI::App* scope = current; scope != nullptr && option == nullptr;
                 scope = scope->get_parent()) {
                try {
                    option = scope->get_option_no_throw(word.substr(0, word.find('=')));
                } catch (const CLI::Error&) {
                    option = nullptr;
                }
            }
            if (option != nullptr && option->get_items_expected_max() > 0 &&
                word.find('=') == std::string::npos) {
                ++i;
            }
            continue;
        }
        const auto subcommands = current->get_subcommands([](const CLI::App*) { return true; });
        if (subcommands.empty()) {
            return {};
        }
        const CLI::App* next = nullptr;
        for (const CLI::App* sub : subcommands) {
            if (sub->check_name(word)) {
                next = sub;
            }
        }
        if (next == nullptr) {
            return word;
        }
        current = next;
    }
    return {};
}

} // namespace ostrel::cli
