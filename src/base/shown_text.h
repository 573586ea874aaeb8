// Text from outside (a port name, a reader's reply) as a terminal is given it: a control character in it
// (ESC above all, which starts a terminal's command sequence) is written as "\x1B" instead of being
// sent raw, so a name can never clear the screen, retitle the window or hide what follows.
#pragma once

#include <string>
#include <string_view>

namespace ostrel {

// text with every control byte (0x00-0x1F but TAB and LF, and 0x7F) written as "\xNN"; everything else,
// UTF-8 included, unchanged.
std::string EscapeControls(std::string_view text);

} // namespace ostrel
