#include "guide/guide_page.h"

#include "guide/guide_labels.h"

#include <algorithm>
#include <cctype>
#include <iterator>

namespace ostrel::guide {
namespace {

constexpr std::string_view kOpen = "{{";
constexpr std::string_view kClose = "}}";

// The words a picture's title and alt text give its window.
const char* WindowWords(std::string_view window) {
    return window == "qt" ? "Linux window" : "Windows window";
}

bool KnownWindow(std::string_view window) {
    return std::find(std::begin(kGuideWindows), std::end(kGuideWindows), window) != std::end(kGuideWindows);
}

Error PageError(size_t lineNumber, std::string text) {
    Error error(0, "line " + std::to_string(lineNumber) + ": " + std::move(text));
    error.step = "expand guide page";
    return error;
}

std::string Trim(std::string_view text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) {
        ++begin;
    }
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) {
        --end;
    }
    return std::string(text.substr(begin, end - begin));
}

// A line's words without its CommonMark marks: the list or heading mark in front, emphasis and code
// marks, link brackets. What a picture's alt text says.
std::string PlainWords(std::string_view line) {
    std::string text = Trim(line);
    size_t lead = 0;
    while (lead < text.size() &&
           (text[lead] == '#' || text[lead] == '>' || text[lead] == '-' || text[lead] == '*' ||
            text[lead] == '+' || text[lead] == ' ' || std::isdigit(static_cast<unsigned char>(text[lead])) ||
            (text[lead] == '.' && lead > 0 && std::isdigit(static_cast<unsigned char>(text[lead - 1]))))) {
        ++lead;
    }
    std::string words;
    for (size_t i = lead; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ']' && i + 1 < text.size() && text[i + 1] == '(') {
            i = std::min(text.find(')', i), text.size()); // a link's target is no word of the step
        } else if (c != '*' && c != '`' && c != '[' && c != ']' && c != '\\') {
            words += c;
        }
    }
    return Trim(words);
}

// The first sentence of a step, what a picture's alt text says: up to the first full stop, question
// or exclamation mark that ends a word and is followed by one that does not start in lower case (an
// ellipsis "..." and an abbreviation "cal. value" end none).
std::string FirstSentence(const std::string& words) {
    for (size_t i = 0; i + 1 < words.size(); ++i) {
        const bool nextOpensSentence =
            i + 2 < words.size() && !std::islower(static_cast<unsigned char>(words[i + 2]));
        if ((words[i] == '.' || words[i] == '!' || words[i] == '?') && words[i + 1] == ' ' && i > 0 &&
            words[i - 1] != '.' && words[i - 1] != ' ' && nextOpensSentence) {
            return words.substr(0, i + 1);
        }
    }
    return words;
}

// Whether line opens a block of its own: a heading or a list item ("- ", "* ", "+ ", "3. ", "3) ").
bool StartsBlock(std::string_view line) {
    const std::string text = Trim(line);
    if (text.empty()) {
        return false;
    }
    if (text[0] == '#' ||
        ((text[0] == '-' || text[0] == '*' || text[0] == '+') && text.size() > 1 && text[1] == ' ')) {
        return true;
    }
    size_t digits = 0;
    while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) {
        ++digits;
    }
    return digits > 0 && digits + 1 < text.size() && (text[digits] == '.' || text[digits] == ')') &&
           text[digits + 1] == ' ';
}

struct Placeholder {
    std::string kind;
    std::vector<std::string> parts;
};

Placeholder Split(std::string_view inside) {
    Placeholder placeholder;
    size_t start = 0;
    while (true) {
        const size_t colon = inside.find(':', start);
        std::string part(inside.substr(start, colon == std::string_view::npos ? colon : colon - start));
        if (placeholder.kind.empty() && placeholder.parts.empty() && start == 0) {
            placeholder.kind = std::move(part);
        } else {
            placeholder.parts.push_back(std::move(part));
        }
        if (colon == std::string_view::npos) {
            return placeholder;
        }
        start = colon + 1;
    }
}

// The text of label name, as the window shows it or as overridden.
Result<std::string> LabelWords(const std::string& name, const LabelOverrides& overrides, size_t lineNumber) {
    const auto label = LabelByName(name);
    if (!label) {
        return PageError(lineNumber, "no control is named '" + name + "' in the window's label table");
    }
    if (const auto found = overrides.find(name); found != overrides.end()) {
        return found->second;
    }
    return PlainLabel(*label);
}

// One line with its label and keys placeholders expanded; each picture is marked \x01 and handed to
// the caller in shots (left out when shots is null). bold: labels set in bold and keys as code (page
// text), else as they read (alt text).
Result<std::string> ExpandWords(std::string_view line, const LabelOverrides& overrides, size_t lineNumber,
                                bool bold, std::vector<Placeholder>* shots) {
    std::string out;
    size_t at = 0;
    while (true) {
        const size_t open = line.find(kOpen, at);
        if (open == std::string_view::npos) {
            out += line.substr(at);
            return out;
        }
        const size_t close = line.find(kClose, open + kOpen.size());
        if (close == std::string_view::npos) {
            return PageError(lineNumber, "a placeholder is opened with {{ and not closed with }}");
        }
        out += line.substr(at, open - at);
        const std::string_view inside = line.substr(open + kOpen.size(), close - open - kOpen.size());
        Placeholder placeholder = Split(inside);
        if ((placeholder.kind == "label" || placeholder.kind == "keys") && placeholder.parts.size() == 1) {
            const std::string& name = placeholder.parts[0];
            if (placeholder.kind == "label") {
                auto words = LabelWords(name, overrides, lineNumber);
                if (!words) {
                    return words.error();
                }
                out += bold ? "**" + *words + "**" : *words;
            } else {
                const auto label = LabelByName(name);
                if (!label) {
                    return PageError(lineNumber,
                                     "no control is named '" + name + "' in the window's label table");
                }
                if (*LabelKeys(*label) == '\0') {
                    return PageError(lineNumber, "'" + name + "' has no shortcut keys");
                }
                out += bold ? std::string("`") + LabelKeys(*label) + "`" : LabelKeys(*label);
            }
        } else if (placeholder.kind == "shot" && placeholder.parts.size() == 2) {
            if (!KnownWindow(placeholder.parts[0])) {
                return PageError(lineNumber,
                                 "no window is named '" + placeholder.parts[0] + "' (qt or win32)");
            }
            if (placeholder.parts[1].empty()) {
                return PageError(lineNumber, "a picture without a shot name");
            }
            if (shots != nullptr) {
                shots->push_back(std::move(placeholder));
                out += "\x01"; // where the picture goes, filled in once the step's words are known
            }
        } else {
            return PageError(lineNumber, "unknown placeholder {{" + std::string(inside) + "}}");
        }
        at = close + kClose.size();
    }
}

} // namespace

std::string ShotFile(const ShotUse& shot) {
    return "shots/" + shot.window + "-" + shot.name + ".png";
}

Result<ExpandedPage> ExpandPage(std::string_view page, const LabelOverrides& overrides) {
    ExpandedPage expanded;
    std::string paragraph; // the words of the paragraph so far (lines since the last blank one)
    std::string lastStep;  // the last paragraph with words: the step a picture of its own illustrates
    size_t lineNumber = 0;
    size_t at = 0;
    while (at <= page.size()) {
        const size_t end = std::min(page.find('\n', at), page.size());
        const std::string_view line = page.substr(at, end - at);
        ++lineNumber;
        std::vector<Placeholder> shots;
        auto text = ExpandWords(line, overrides, lineNumber, true, &shots);
        if (!text) {
            return text.error();
        }
        auto plain = ExpandWords(line, overrides, lineNumber, false, nullptr);
        const std::string words = plain ? PlainWords(*plain) : std::string();
        if (StartsBlock(line)) {
            paragraph.clear();
        }
        if (!words.empty()) {
            paragraph += (paragraph.empty() ? "" : " ") + words;
            lastStep = paragraph;
        } else if (shots.empty() && Trim(line).empty()) {
            paragraph.clear();
        }
        if (!shots.empty()) {
            const std::string step = FirstSentence(lastStep);
            std::string out;
            size_t shotIndex = 0;
            for (const char c : *text) {
                if (c != '\x01') {
                    out += c;
                    continue;
                }
                const std::string& window = shots[shotIndex].parts[0];
                ShotUse use{window, shots[shotIndex].parts[1],
                            std::string(WindowWords(window)) + (step.empty() ? "" : ": " + step)};
                out += "![" + use.alt + "](" + ShotFile(use) + " \"" + WindowWords(window) + "\")";
                expanded.shots.push_back(std::move(use));
                ++shotIndex;
            }
            *text = std::move(out);
        }
        expanded.markdown += *text;
        if (end < page.size()) {
            expanded.markdown += '\n';
        }
        at = end + 1;
    }
    return expanded;
}

Status AddLabelOverride(LabelOverrides& overrides, std::string_view assignment) {
    const size_t equals = assignment.find('=');
    if (equals == std::string_view::npos) {
        return Error(0, "a label override is NAME=TEXT, not '" + std::string(assignment) + "'");
    }
    const std::string name(assignment.substr(0, equals));
    if (!LabelByName(name)) {
        return Error(0, "no control is named '" + name + "' in the window's label table");
    }
    overrides[name] = std::string(assignment.substr(equals + 1));
    return {};
}

} // namespace ostrel::guide
