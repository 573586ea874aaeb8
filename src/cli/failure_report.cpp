/*
 * Turns an Error into the two forms the command line shows: a JSON object of step, message, cause
 * and subject, and stderr text with each line end as one LF.
 */
#include "cli/failure_report.h"

#include <optional>
#include <string>

namespace ostrel::cli {
namespace {

// An empty text counts as unknown, so its JSON field becomes null rather than "".
std::optional<std::string> Known(const std::string& text) {
    return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

// text without the CR and LF characters that end its lines, lines kept apart by one LF.
std::string Lines(const std::string& text) {
    std::string out;
    // Runs of CR and LF collapse to one LF, leading and trailing ones vanish: "\r\nA\r\n\r\nB\r\n"
    // gives "A\nB".
    bool lineEnd = false;
    for (const char c : text) {
        if (c == '\r' || c == '\n') {
            lineEnd = true;
            continue;
        }
        if (lineEnd && !out.empty()) {
            out += '\n';
        }
        lineEnd = false;
        out += c;
    }
    return out;
}

} // namespace

JsonObject ErrorJson(const Error& error) {
    JsonObject object;
    object.StringOrNull("step", Known(error.step));
    object.String("message", Lines(Headline(error)));
    // Cleaned before the emptiness test, so a cause made only of line ends is null too.
    object.StringOrNull("system", Known(Lines(Cause(error))));
    object.StringOrNull("subject", Known(error.subject));
    return object;
}

std::string FailureText(const Error& error) {
    return Lines(Describe(error));
}

} // namespace ostrel::cli
