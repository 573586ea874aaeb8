// Text from outside (a port name, a reader's reply) as a terminal is given it: a control character in it
// (ESC above all, which starts a terminal's command sequence, and CSI, U+009B, its one-character form) is
// written as "\x1B" or "\u009B" instead of being sent raw, so a name can never clear the screen, retitle
// the window or hide what follows.
#pragma once

#include <string>
#include <string_view>

namespace ostrel {

// text with every control character written out: a C0 control byte (0x00-0x1F but TAB and LF) and 0x7F
// as "\xNN", a C1 control in UTF-8 (U+0080-U+009F) as "\u00NN", and a byte 0x80-0x9F that is no part of a
// well-formed UTF-8 character (a C1 control to a terminal that reads bytes) as "\xNN". Everything else,
// UTF-8 and bytes that are no UTF-8 (a reader's Latin-1 reply) included, is unchanged.
std::string EscapeControls(std::string_view text);

} // namespace ostrel
