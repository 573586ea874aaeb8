// Any line rate through termios2 (BOTHER), which Linux offers beside the B constants.
#include "platform/posix/serial_custom_baud.h"

#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <cerrno>
#include <sys/ioctl.h>

namespace ostrel::detail {

// Clears both the output and the input rate fields (CBAUD, and CBAUD shifted by IBSHIFT), then
// sets BOTHER in each, so the driver reads c_ispeed and c_ospeed as plain numbers. Returns 0, or
// the errno of whichever ioctl failed.
int SetCustomBaud(int fd, uint32_t baud) {
    struct termios2 tio {};
    if (::ioctl(fd, TCGETS2, &tio) != 0) {
        return errno;
    }
    tio.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
    tio.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    tio.c_ispeed = baud;
    tio.c_ospeed = baud;
    if (::ioctl(fd, TCSETS2, &tio) != 0) {
        return errno;
    }
    return 0;
}

// Reports the output rate only. On failure it returns the errno and leaves *baud untouched.
int ReadLineBaud(int fd, uint32_t* baud) {
    struct termios2 tio {};
    if (::ioctl(fd, TCGETS2, &tio) != 0) {
        return errno;
    }
    *baud = tio.c_ospeed;
    return 0;
}

} // namespace ostrel::detail
