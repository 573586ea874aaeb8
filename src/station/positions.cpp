/*
 * Parses the positions file's text line by line into port and position pairs, stopping at the
 * first bad line and naming its 1-based number.
 */
#include "station/positions.h"

#include "base/text.h"

#include <charconv>

namespace ostrel {
namespace {

Error LineError(size_t line, const std::string& why) {
    return Error{0, "line " + std::to_string(line) + ": " + why};
}

} // namespace

Result<std::vector<PortPosition>> ParsePositions(std::string_view text) {
    std::vector<PortPosition> positions;
    size_t line = 0;
    size_t pos = 0;
    // Using <= reads a last line that has no line end. When the text ends with '\n', the final
    // pass sees an empty entry and skips it, and pos then passes the end.
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        end = end == std::string_view::npos ? text.size() : end;
        const std::string_view entry = Trim(text.substr(pos, end - pos));
        pos = end + 1;
        ++line;
        if (entry.empty() || entry.front() == ';' || entry.front() == '#') {
            continue;
        }
        // The last '=' splits the line, so a port may hold '=': "a=b = 3" gives port "a=b".
        const size_t equals = entry.rfind('=');
        if (equals == std::string_view::npos) {
            return LineError(line, "expected PORT = POSITION");
        }
        const std::string port(Trim(entry.substr(0, equals)));
        const std::string_view number = Trim(entry.substr(equals + 1));
        int position = 0;
        const auto parsed = std::from_chars(number.data(), number.data() + number.size(), position);
        if (port.empty()) {
            return LineError(line, "no port before '='");
        }
        // The whole number must parse, and from_chars takes no '+', so "7x", "+7" and "0" are all
        // refused.
        if (parsed.ec != std::errc() || parsed.ptr != number.data() + number.size() || position < 1 ||
            position > kMaxPosition) {
            return LineError(line, "the position must be a number from 1 to " + std::to_string(kMaxPosition) +
                                       ", not '" + std::string(number) + "'");
        }
        // Each new line is checked against all earlier ones, so the error names the second line
        // that repeats a port or position.
        for (const auto& known : positions) {
            if (known.port == port) {
                return LineError(line, port + " is given twice");
            }
            if (known.position == position) {
                return LineError(line, "position " + std::to_string(position) + " is given twice");
            }
        }
        positions.push_back({port, position});
    }
    return positions;
}

} // namespace ostrel
