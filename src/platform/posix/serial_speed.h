// The termios speed constants (B9600, B115200, ...) and the rates they stand for.
#pragma once

#include <cstdint>
#include <termios.h>

namespace ostrel::detail {

// The speed constant for a rate in bits per second; 0 (B0, which no caller asks for) when this system
// has no constant for the rate and it needs SetCustomBaud.
speed_t SpeedCodeForBaud(uint32_t baud);
// The rate a speed constant stands for; 0 for B0 and for a code that is no known constant.
uint32_t BaudForSpeedCode(speed_t code);

} // namespace ostrel::detail
