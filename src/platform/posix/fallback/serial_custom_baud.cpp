// Line rates on a Unix without an arbitrary-rate interface: only the rates with a B constant exist.
#include "platform/posix/serial_custom_baud.h"

#include "platform/posix/serial_speed.h"

#include <cerrno>
#include <termios.h>

namespace ostrel::detail {

int SetCustomBaud(int, uint32_t) {
    return EINVAL;
}

int ReadLineBaud(int fd, uint32_t* baud) {
    struct termios tio {};
    if (::tcgetattr(fd, &tio) != 0) {
        return errno;
    }
    const uint32_t rate = BaudForSpeedCode(::cfgetospeed(&tio));
    if (rate == 0) {
        return EINVAL;
    }
    *baud = rate;
    return 0;
}

} // namespace ostrel::detail
