// What the program runs in: whether its standard output or error is a terminal (progress bars and live
// tables go only to one), how wide that terminal is, and the machine's name for records.
#pragma once

#include <cstddef>
#include <string>

namespace ostrel {

// Whether standard output is a terminal (a console window on Windows). Never fails.
bool StdoutIsTerminal();
// Whether standard error is a terminal. Never fails.
bool StderrIsTerminal();
// Whether a progress bar may be redrawn in place on standard error with control codes (carriage return,
// erase to the end of the line): a terminal, not one that says it takes none (TERM=dumb; on a Unix an
// unset TERM too), and not when the user asked for plain output (NO_COLOR set and not empty). Never
// fails.
bool StderrTakesCursorControl();
// The width of the terminal on standard output in columns; 0 when it is no terminal or does not say.
size_t TerminalColumns();
// The height of that terminal in rows; 0 when it is no terminal or does not say.
size_t TerminalRows();
// How many times the terminal was resized (SIGWINCH) since the first call, which starts counting; a
// change tells a live display that the terminal may have re-wrapped what it drew. Always 0 where the
// system sends no such signal (Windows: the size is read at each redraw there). Never fails.
unsigned TerminalResizes();
// The machine's host name; empty when the system does not give one.
std::string HostName();

} // namespace ostrel
