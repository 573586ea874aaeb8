// What "Send Cmd" writes for the command line: its text with the chosen line ending (CR, as the reader
// expects, by default), or in hex input mode the bytes typed as hex pairs, exactly as typed.
#pragma once

#include "base/result.h"

#include <string>
#include <string_view>

namespace ostrel {

enum class LineEnding { Cr, Lf, CrLf, None };

inline constexpr LineEnding kLineEndings[] = {LineEnding::Cr, LineEnding::Lf, LineEnding::CrLf,
                                              LineEnding::None};

// "CR", "LF", "CR LF", "none": the names the window lists.
const char* LineEndingName(LineEnding ending);
std::string_view LineEndingBytes(LineEnding ending);

// The command to hand to the link (which writes the low byte of each character). Text mode: text and the
// ending. Hex mode: pairs of hex digits (either case; blanks between pairs allowed, "02 56 45 52 0D"),
// no ending added, each byte as the character whose low byte it is; a character that is no hex digit,
// a pair left half, or no byte at all is refused with what and where.
Result<std::string> CommandBytes(std::string_view text, LineEnding ending, bool hexInput);

} // namespace ostrel
