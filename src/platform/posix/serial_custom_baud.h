// Arbitrary baud rates through termios2: kept in a unit of its own because the kernel's termios2
// header cannot be included beside <termios.h>.
#pragma once

#include <cstdint>

namespace ostrel::detail {

// The termios speed code for a baud rate, or 0 when the rate needs the arbitrary-rate interface.
unsigned SpeedCodeForBaud(uint32_t baud);

// Sets input and output speed to baud on fd (after the other settings were applied); 0 or errno.
int SetBaudTermios2(int fd, uint32_t baud);
// The output speed that fd runs at; 0 or errno.
int GetBaudTermios2(int fd, uint32_t* baud);

} // namespace ostrel::detail
