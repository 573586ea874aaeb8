// Line rates without a termios speed constant (a B constant), and the rate a line runs at. Linux sets
// and reads any rate through termios2 (linux/serial_custom_baud.cpp: the kernel's termios2 header
// cannot be included beside <termios.h>, hence a unit of its own); elsewhere only the rates with a B
// constant exist (posix/fallback/serial_custom_baud.cpp).
#pragma once

#include <cstdint>

namespace ostrel::detail {

// Sets input and output speed to baud on fd, after the other settings were applied with tcsetattr. 0 or
// errno; EINVAL where the system takes only the rates with a B constant.
int SetCustomBaud(int fd, uint32_t baud);
// The output rate that fd runs at, in bits per second, into *baud. 0 or errno.
int ReadLineBaud(int fd, uint32_t* baud);

} // namespace ostrel::detail
