// Line error counts from the Linux serial driver (TIOCGICOUNT).
#include "platform/posix/serial_line_counters.h"

#include <linux/serial.h>
#include <sys/ioctl.h>

namespace ostrel::detail {

std::optional<LineErrorCounts> ReadLineErrorCounts(int fd) {
    struct serial_icounter_struct ic {};
    if (::ioctl(fd, TIOCGICOUNT, &ic) != 0) {
        return std::nullopt;
    }
    return LineErrorCounts{ic.frame, ic.overrun, ic.parity, ic.brk, ic.buf_overrun};
}

} // namespace ostrel::detail
