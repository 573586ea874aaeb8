// The positions file: which hub socket (position number) each port is, so that the display and the
// records say "position 7" where the operator sees it rather than a port name that the order of
// plugging decides. A line "PORT = N": PORT is a port name (ttyUSB4), a /dev/serial/by-id name or
// path, or any path that leads to the device (a /dev/serial/by-path link names the socket itself).
#pragma once

#include "base/result.h"

#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// A positions file is a page of text; anything larger is the wrong file.
inline constexpr size_t kMaxPositionsBytes = 64 * 1024;
// The largest position number: more sockets than any hub chain has.
inline constexpr int kMaxPosition = 9999;

struct PortPosition {
    std::string port; // as written
    int position = 0; // 1 .. kMaxPosition
};

// Parses the file's text: one "PORT = N" a line; blank lines and lines starting with ';' or '#' are
// skipped. Fails (code 0) with "line N: " and what is wrong: no '=', an empty port, a number outside
// 1 .. kMaxPosition, a port or a position given twice.
Result<std::vector<PortPosition>> ParsePositions(std::string_view text);

} // namespace ostrel
