// The line error counts a serial driver keeps (framing, overrun, parity, break), from which ClearError
// reports what happened since its previous call. Linux asks the driver with TIOCGICOUNT
// (linux/serial_line_counters.cpp); POSIX has no such request, and elsewhere no counts are known
// (posix/fallback/serial_line_counters.cpp), so no line errors are reported.
#pragma once

#include <optional>

namespace ostrel::detail {

// Counts since the device was opened; each only grows (it may wrap).
struct LineErrorCounts {
    int frame = 0;
    int overrun = 0; // the UART's own overrun
    int parity = 0;
    int brk = 0;
    int bufOverrun = 0; // the driver's buffer overran
};

// The counts the driver keeps for the open device fd; nothing when it keeps none (a pseudo-terminal)
// or the system has no way to ask.
std::optional<LineErrorCounts> ReadLineErrorCounts(int fd);

} // namespace ostrel::detail
