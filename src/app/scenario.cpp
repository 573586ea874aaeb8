/*
 * Turns scenario text into checked steps and formats the names and rows a run writes for its
 * pictures. ParseScenario cuts the text into lines, skips blank and comment lines and hands each
 * line to ParseStep. ParseStep looks up the first word in kWords, checks the rest against that
 * action's rules and the window control table, and refuses leftover text. The first bad line stops
 * the whole parse, and its Error carries the line number, the line itself and the reason.
 */
#include "app/scenario.h"

#include "app/window_controls.h"

#include <cstdio>

namespace ostrel {

namespace {

// Upper bound for a timeout step, checked both while digits are read and after.
constexpr int kLongestTimeoutS = 3600;

struct ActionWord {
    const char* word;
    ScenarioAction action;
    // Lets expect-console and expect-status fix the control, so their lines carry only the text to
    // wait for.
    const char* control; // the control the word implies, or nullptr
};

constexpr ActionWord kWords[] = {
    {"click", ScenarioAction::Click, nullptr},
    {"menu", ScenarioAction::Menu, nullptr},
    {"type", ScenarioAction::Type, nullptr},
    {"key", ScenarioAction::Key, nullptr},
    {"expect", ScenarioAction::Expect, nullptr},
    {"expect-console", ScenarioAction::Expect, "receive"},
    {"expect-status", ScenarioAction::Expect, "status"},
    {"wait", ScenarioAction::Wait, nullptr},
    {"gone", ScenarioAction::Gone, nullptr},
    {"box", ScenarioAction::Box, nullptr},
    {"file", ScenarioAction::File, nullptr},
    {"shot", ScenarioAction::Shot, nullptr},
    {"timeout", ScenarioAction::Timeout, nullptr},
    {"close", ScenarioAction::Close, nullptr},
};

// The first word of text and the rest after one blank.
std::pair<std::string_view, std::string_view> SplitWord(std::string_view text) {
    // Splits at the first space only: "click  connect" with two spaces leaves " connect", whose
    // control name then comes out empty and is refused.
    const size_t blank = text.find(' ');
    if (blank == std::string_view::npos) {
        return {text, {}};
    }
    return {text.substr(0, blank), text.substr(blank + 1)};
}

// A file or shot name: letters, digits, '-', '_' and '.', not starting with '.', so it stays in the
// run's folder.
bool PlainName(std::string_view name) {
    // "." and ".." are refused here; '/' and '\' fail the character test below, while "a..b"
    // passes.
    if (name.empty() || name.front() == '.') {
        return false;
    }
    for (const char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        c == '-' || c == '_' || c == '.';
        if (!ok) {
            return false;
        }
    }
    return true;
}

// Typed text reaches the reader: printable ASCII only, as the command line takes.
bool Printable(std::string_view text) {
    for (const char c : text) {
        // Whether char is signed or not, bytes from 0x80 up fail one of the two tests; empty text
        // fails the final return.
        if (c < 0x20 || c > 0x7E) {
            return false;
        }
    }
    return !text.empty();
}

Result<ScenarioStep> ParseStep(int number, std::string_view line) {
    auto fail = [number, line](const std::string& reason) -> Error {
        Error error(0, reason);
        error.step = "scenario line " + std::to_string(number);
        error.subject = std::string(line);
        error.message = "line " + std::to_string(number) + ": " + reason;
        return error;
    };
    const auto [word, rest] = SplitWord(line);
    const ActionWord* found = nullptr;
    // Matching is exact and case-sensitive, so "Click" is unknown; the words are distinct, so at
    // most one entry matches.
    for (const ActionWord& w : kWords) {
        if (word == w.word) {
            found = &w;
        }
    }
    if (found == nullptr) {
        return fail("unknown action \"" + std::string(word) + "\"");
    }
    ScenarioStep step;
    step.line = number;
    step.action = found->action;
    std::string_view argument = rest;
    // Consumes the first word of argument as the control name and leaves the rest in argument;
    // menu requires a menu row, and every other caller requires a non-menu row.
    auto takeControl = [&](bool menu) -> Status {
        const auto [name, after] = SplitWord(argument);
        const auto row = FindWindowControl(name);
        if (!row) {
            return fail("no control is named \"" + std::string(name) + "\"");
        }
        if (row->menu != menu) {
            return fail(std::string(menu ? "not a menu command: " : "a menu command needs \"menu\": ") +
                        std::string(name));
        }
        step.control = std::string(name);
        argument = after;
        return {};
    };
    Status taken;
    switch (step.action) {
    case ScenarioAction::Click:
    case ScenarioAction::Wait:
    case ScenarioAction::Gone:
        taken = takeControl(false);
        break;
    case ScenarioAction::Menu:
        taken = takeControl(true);
        break;
    case ScenarioAction::Expect:
        if (found->control != nullptr) {
            step.control = found->control;
        } else {
            taken = takeControl(false);
        }
        // A failed takeControl skips this check, and its error is returned after the switch;
        // expect-console with no text fails here.
        if (taken && argument.empty()) {
            return fail("nothing to wait for");
        }
        step.text = std::string(argument);
        argument = {};
        break;
    case ScenarioAction::Type:
        if (!Printable(argument)) {
            return fail("type needs printable ASCII text");
        }
        step.text = std::string(argument);
        argument = {};
        break;
    case ScenarioAction::Key: {
        // The whole rest is the key name, so "Alt+C" must stand alone on the line.
        const auto key = FindScenarioKey(argument);
        if (!key) {
            return fail("unknown key \"" + std::string(argument) + "\"");
        }
        step.text = key->name;
        step.virtualKey = key->virtualKey;
        step.alt = key->alt;
        argument = {};
        break;
    }
    case ScenarioAction::Box: {
        // "box yes Save changes" gives button Yes and text "Save changes".
        const auto [button, text] = SplitWord(argument);
        if (button == "ok") {
            step.button = BoxButton::Ok;
        } else if (button == "yes") {
            step.button = BoxButton::Yes;
        } else if (button == "no") {
            step.button = BoxButton::No;
        } else if (button == "none") {
            step.button = BoxButton::None;
        } else {
            return fail("box needs ok, yes, no or none, got \"" + std::string(button) + "\"");
        }
        if (text.empty()) {
            return fail("box needs the text to wait for");
        }
        step.text = std::string(text);
        argument = {};
        break;
    }
    case ScenarioAction::File:
        if (!PlainName(argument)) {
            return fail("file needs a plain file name in the run's folder");
        }
        step.text = std::string(argument);
        argument = {};
        break;
    case ScenarioAction::Shot: {
        const auto [name, after] = SplitWord(argument);
        // A dot is refused so the picture is exactly NN-NAME.png; the control after the name is
        // then required.
        if (!PlainName(name) || name.find('.') != std::string_view::npos) {
            return fail("shot needs a name of letters, digits and '-'");
        }
        step.text = std::string(name);
        argument = after;
        taken = takeControl(false);
        break;
    }
    case ScenarioAction::Timeout: {
        int seconds = 0;
        for (const char c : argument) {
            // Testing the bound before multiplying stops long digit strings early: "99999" fails
            // on its fifth digit because 9999 already exceeds 3600.
            if (c < '0' || c > '9' || seconds > kLongestTimeoutS) {
                return fail("timeout needs a number of seconds");
            }
            seconds = seconds * 10 + (c - '0');
        }
        // Catches an empty argument, "0", and totals from 3601 up to the largest four-digit value
        // that the loop let through.
        if (argument.empty() || seconds == 0 || seconds > kLongestTimeoutS) {
            return fail("timeout needs 1 to " + std::to_string(kLongestTimeoutS) + " seconds");
        }
        step.seconds = seconds;
        argument = {};
        break;
    }
    case ScenarioAction::Close:
        break;
    }
    if (!taken) {
        return taken.error();
    }
    // Extra words fail the step, for example "click connect now".
    if (!argument.empty()) {
        return fail("more than the action takes: \"" + std::string(argument) + "\"");
    }
    return step;
}

} // namespace

Result<std::vector<ScenarioStep>> ParseScenario(std::string_view text) {
    std::vector<ScenarioStep> steps;
    int number = 0;
    // Every line counts toward number, blank and comment lines included, so numbers match the
    // file; a final newline ends the loop without an extra line.
    while (!text.empty()) {
        ++number;
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // Lines ending in CRLF lose the carriage return, so such files parse like LF files.
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        // Only a '#' in the first column marks a comment; " # note" yields an empty action word
        // and fails as unknown.
        if (line.empty() || line.front() == '#') {
            continue;
        }
        auto step = ParseStep(number, line);
        if (!step) {
            return step.error();
        }
        steps.push_back(std::move(*step));
    }
    return steps;
}

std::string ShotFileName(int number, std::string_view shotName) {
    char prefix[16];
    // Pads to at least two digits: 3 gives "03-" and 12 gives "12-", while 100 gives "100-"; the
    // buffer holds any int.
    std::snprintf(prefix, sizeof prefix, "%02d-", number);
    return prefix + std::string(shotName) + ".png";
}

std::string ShotRow(std::string_view shotName, std::string_view file, std::string_view control, int x, int y,
                    int width, int height) {
    // Columns follow kShotsHeader's order, separated by tabs and ended by a newline, with the
    // numbers in decimal.
    return std::string(shotName) + "\t" + std::string(file) + "\t" + std::string(control) + "\t" +
           std::to_string(x) + "\t" + std::to_string(y) + "\t" + std::to_string(width) + "\t" +
           std::to_string(height) + "\n";
}

} // namespace ostrel
