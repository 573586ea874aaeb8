/*
 * Opens a pseudo-terminal pair with openpty, sets the slave side to raw 19200 bit/s, and makes the
 * master non-blocking and both descriptors close-on-exec. It then reads the rate, character frame
 * and queued byte count back from the master, each query falling back to 0 or 8N1 when the line is
 * closed or the call fails.
 */
#include "pty_line.h"

#include "platform/posix/serial_custom_baud.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace ostrel::sim {
namespace {

// The line rate a fresh pty starts at, the terminal's default.
constexpr speed_t kInitialSpeed = B19200;
// Room for the slave's name ("/dev/pts/N").
constexpr size_t kPtsNameSize = 128;

} // namespace

PtyLine::~PtyLine() {
    Close();
}

Status PtyLine::Open() {
    Close();
    int master = -1;
    int slave = -1;
    // openpty takes no size for the name, so the buffer must be large enough for any "/dev/pts/N"
    // path.
    char name[kPtsNameSize] = {};
    if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) {
        const int error = errno;
        return Error{error, std::string("cannot open a pseudo-terminal: ") + std::strerror(error)};
    }
    // Our side is a raw byte line at the terminal's default rate until the terminal sets its own.
    termios tio{};
    ::tcgetattr(slave, &tio);
    ::cfmakeraw(&tio);
    // cfmakeraw leaves CLOCAL and CREAD alone; they are set so modem lines are ignored and the
    // receiver is enabled.
    tio.c_cflag |= CLOCAL | CREAD;
    ::cfsetispeed(&tio, kInitialSpeed);
    ::cfsetospeed(&tio, kInitialSpeed);
    ::tcsetattr(slave, TCSANOW, &tio);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    master_ = master;
    slave_ = slave;
    slavePath_ = name;
    return {};
}

void PtyLine::Close() {
    if (master_ >= 0) {
        ::close(master_);
        master_ = -1;
    }
    if (slave_ >= 0) {
        ::close(slave_);
        slave_ = -1;
    }
}

uint32_t PtyLine::Baud() const {
    uint32_t baud = 0;
    // A nonzero result from ReadLineBaud means the rate could not be read, and 0 is reported as
    // "unknown".
    if (master_ < 0 || detail::ReadLineBaud(master_, &baud) != 0) {
        return 0;
    }
    return baud;
}

UartFrame PtyLine::Frame() const {
    UartFrame frame;
    termios tio{};
    if (master_ < 0 || ::tcgetattr(master_, &tio) != 0) {
        return frame;
    }
    const tcflag_t size = tio.c_cflag & CSIZE;
    // Only the CSIZE bits are compared, and any value other than CS5, CS6 or CS7 reads as 8 data
    // bits.
    frame.dataBits = size == CS5 ? 5 : size == CS6 ? 6 : size == CS7 ? 7 : 8;
    frame.parity = (tio.c_cflag & PARENB) != 0;
    frame.stopBits = (tio.c_cflag & CSTOPB) ? 2 : 1;
    return frame;
}

size_t PtyLine::Queued() const {
    int queued = 0;
    // A negative count from FIONREAD is treated like a failure, so the cast to size_t never sees
    // one.
    if (master_ < 0 || ::ioctl(master_, FIONREAD, &queued) != 0 || queued < 0) {
        return 0;
    }
    return static_cast<size_t>(queued);
}

ssize_t PtyLine::Read(uint8_t* buffer, size_t size) {
    return ::read(master_, buffer, size);
}

ssize_t PtyLine::Write(const uint8_t* data, size_t size) {
    return ::write(master_, data, size);
}

} // namespace ostrel::sim
