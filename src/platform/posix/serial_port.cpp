/*
 * Drives a local serial device through a file descriptor. Open takes the device non-blocking and
 * exclusive (an flock, plus TIOCEXCL on terminals). SetState rebuilds the termios settings and
 * modem lines from ComSettings, and GetState reads them back. Read returns at once with whatever
 * is queued, while Write and Drain wait only bounded times. ClearError reports the input queue and
 * the line errors since its previous call by comparing the driver's counts with those kept in
 * counters_ under countersMutex_; Close gives up the exclusivity and releases the descriptor, and
 * the destructor calls it.
 */
#include "platform/local_serial_port.h"
#include "platform/posix/poll_wait.h"
#include "platform/posix/serial_custom_baud.h"
#include "platform/posix/serial_line_counters.h"
#include "platform/posix/serial_speed.h"
#include "platform/ticks.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace ostrel {
using detail::FdOf;
namespace {

// How long a write may wait for the driver to take more bytes (flow control held off) before it fails.
constexpr int kWriteStallMs = 2000;
// How long Drain waits for the output queue to empty.
constexpr int kDrainLimitMs = 2000;

// Mark and space parity (the parity bit fixed at 1 or 0) take CMSPAR beside PARENB, a flag POSIX does
// not define; where the system has none, SetState refuses those two parities.
#ifdef CMSPAR
constexpr tcflag_t kStickParity = CMSPAR;
#else
// With 0 here, SetState refuses mark and space parity, and GetState's test of this flag is always
// false, so it never reports them.
constexpr tcflag_t kStickParity = 0;
#endif

} // namespace

Result<std::unique_ptr<SerialPort>> LocalSerialPort::Open(const std::string& path) {
    // An empty path fails as a missing device, without any system call.
    if (path.empty()) {
        return SysErrorFrom(ENOENT);
    }
    // O_NONBLOCK makes every later read and write return at once; Write and the waits poll for
    // readiness instead of blocking. O_NOCTTY keeps the device from becoming the controlling
    // terminal.
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return LastSysError();
    }
    // Exclusive use: TIOCEXCL keeps other opens out (except privileged ones), the lock covers those.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // A lock already held elsewhere is reported as EBUSY, the code for a port in use; the
        // descriptor is closed before the error is returned.
        int e = errno == EWOULDBLOCK ? EBUSY : errno;
        ::close(fd);
        return SysErrorFrom(e);
    }
    // TIOCEXCL applies only to terminals, and its result is ignored: the flock already gives
    // exclusivity among cooperating programs.
    if (::isatty(fd)) {
        ::ioctl(fd, TIOCEXCL);
    }
    return std::unique_ptr<SerialPort>(new LocalSerialPort(fd, path));
}

LocalSerialPort::LocalSerialPort(NativeHandle handle, std::string path)
    : handle_(handle), path_(std::move(path)) {}

LocalSerialPort::~LocalSerialPort() {
    (void)Close(); // nobody is left to tell
}

// Writes only what it can read back. BaudRate keeps the caller's value when ReadLineBaud fails,
// and fields termios does not hold, such as fRtsControl, are left untouched.
Status LocalSerialPort::GetState(ComSettings& s) const {
    struct termios tio {};
    if (::tcgetattr(FdOf(handle_), &tio) != 0) {
        return LastSysError();
    }
    uint32_t baud = 0;
    if (detail::ReadLineBaud(FdOf(handle_), &baud) == 0) {
        s.BaudRate = baud;
    }
    // Any size other than CS5 to CS7 is reported as 8 bits.
    switch (tio.c_cflag & CSIZE) {
    case CS5:
        s.ByteSize = 5;
        break;
    case CS6:
        s.ByteSize = 6;
        break;
    case CS7:
        s.ByteSize = 7;
        break;
    default:
        s.ByteSize = 8;
        break;
    }
    if (!(tio.c_cflag & PARENB)) {
        s.Parity = kNoParity;
    } else if (tio.c_cflag & kStickParity) {
        // Decodes as SetState encodes: stick parity with PARODD is mark (bit always 1), stick
        // parity without it is space.
        s.Parity = (tio.c_cflag & PARODD) ? kMarkParity : kSpaceParity;
    } else {
        s.Parity = (tio.c_cflag & PARODD) ? kOddParity : kEvenParity;
    }
    s.StopBits = (tio.c_cflag & CSTOPB) ? kTwoStopBits : kOneStopBit;
    // SetState turns off all input and output processing, so the line is always binary.
    s.fBinary = 1;
    s.fParity = static_cast<uint8_t>((tio.c_iflag & INPCK) ? 1 : 0);
    s.fOutxCtsFlow = static_cast<uint8_t>((tio.c_cflag & CRTSCTS) ? 1 : 0);
    s.fOutX = static_cast<uint8_t>((tio.c_iflag & IXON) ? 1 : 0);
    s.fInX = static_cast<uint8_t>((tio.c_iflag & IXOFF) ? 1 : 0);
    s.XonChar = static_cast<char>(tio.c_cc[VSTART]);
    s.XoffChar = static_cast<char>(tio.c_cc[VSTOP]);
    int lines = 0;
    // The DTR level comes from the modem lines, so a handshake setting the caller passed in is
    // kept. If TIOCMGET fails, as on a pseudo-terminal, fDtrControl is left unchanged.
    if (::ioctl(FdOf(handle_), TIOCMGET, &lines) == 0 && s.fDtrControl != kDtrControlHandshake) {
        s.fDtrControl = (lines & TIOCM_DTR) ? kDtrControlEnable : kDtrControlDisable;
    }
    return {};
}

// Fails with EINVAL before touching the device when LineSettingsValid rejects s. The flag words
// are rebuilt from nothing rather than adjusted, so no earlier setting survives. The control
// characters are the only part of tcgetattr's result kept, apart from those set below.
Status LocalSerialPort::SetState(const ComSettings& s) {
    if (!LineSettingsValid(s)) {
        return SysErrorFrom(EINVAL);
    }
    struct termios tio {};
    if (::tcgetattr(FdOf(handle_), &tio) != 0) {
        return LastSysError();
    }
    // Raw mode: breaks are ignored, there is no character mapping, echo or line editing, and every
    // byte passes through unchanged.
    tio.c_iflag = IGNBRK;
    tio.c_oflag = 0;
    tio.c_lflag = 0;
    // CLOCAL ignores the carrier-detect line, and CREAD turns the receiver on.
    tio.c_cflag = CREAD | CLOCAL;
    constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    // Indexed by ByteSize, which must be 5 to 8: for example 7 gives index 2, which is CS7.
    tio.c_cflag |= kSizes[s.ByteSize - 5];
    switch (s.Parity) {
    case kOddParity:
        tio.c_cflag |= PARENB | PARODD;
        break;
    case kEvenParity:
        tio.c_cflag |= PARENB;
        break;
    case kMarkParity:
    case kSpaceParity:
        if (kStickParity == 0) {
            return SysErrorFrom(EINVAL);
        }
        // Mark sets PARODD beside the stick flag, so the parity bit is fixed at 1. Space leaves
        // PARODD clear, so the bit is fixed at 0.
        tio.c_cflag |= PARENB | kStickParity | (s.Parity == kMarkParity ? PARODD : 0);
        break;
    default:
        break;
    }
    // termios has no one-and-a-half stop bits; two is the nearest the UARTs offer.
    if (s.StopBits != kOneStopBit) {
        tio.c_cflag |= CSTOPB;
    }
    if (s.fParity) {
        tio.c_iflag |= INPCK;
    }
    // CRTSCTS covers both directions in one flag, so either CTS output flow or RTS handshaking
    // turns it on.
    if (s.fOutxCtsFlow || s.fRtsControl == kRtsControlHandshake) {
        tio.c_cflag |= CRTSCTS;
    }
    if (s.fOutX) {
        tio.c_iflag |= IXON;
    }
    if (s.fInX) {
        tio.c_iflag |= IXOFF;
    }
    // When both characters are zero, the usual XON/XOFF pair is used. When only one is set, the
    // other is taken as given, even if it is zero.
    if (s.XonChar || s.XoffChar) {
        tio.c_cc[VSTART] = static_cast<cc_t>(s.XonChar);
        tio.c_cc[VSTOP] = static_cast<cc_t>(s.XoffChar);
    } else {
        tio.c_cc[VSTART] = 0x11;
        tio.c_cc[VSTOP] = 0x13;
    }
    // Both zero: a read returns immediately with whatever is queued, possibly nothing.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    // A rate with no B constant, for example 250000, which kBaudCodes lacks, gives code 0. The
    // speed fields are then left as they were, and the rate is set by SetCustomBaud after
    // tcsetattr, as that call requires.
    const speed_t code = detail::SpeedCodeForBaud(s.BaudRate);
    if (code != 0) {
        ::cfsetispeed(&tio, code);
        ::cfsetospeed(&tio, code);
    }
    if (::tcsetattr(FdOf(handle_), TCSANOW, &tio) != 0) {
        return LastSysError();
    }
    if (code == 0) {
        if (int e = detail::SetCustomBaud(FdOf(handle_), s.BaudRate); e != 0) {
            return SysErrorFrom(e);
        }
    }
    // Modem lines: not every device has them (a pseudo-terminal has none), so failures are ignored.
    int lines = 0;
    if (::ioctl(FdOf(handle_), TIOCMGET, &lines) == 0) {
        // DTR and RTS are raised for every mode except Disable, including handshake. The result of
        // TIOCMSET is ignored.
        if (s.fDtrControl == kDtrControlDisable) {
            lines &= ~TIOCM_DTR;
        } else {
            lines |= TIOCM_DTR;
        }
        if (s.fRtsControl == kRtsControlDisable) {
            lines &= ~TIOCM_RTS;
        } else {
            lines |= TIOCM_RTS;
        }
        ::ioctl(FdOf(handle_), TIOCMSET, &lines);
    }
    return {};
}

Status LocalSerialPort::Purge() {
    // Discards both the unread input and the unsent output.
    if (::tcflush(FdOf(handle_), TCIOFLUSH) != 0) {
        return LastSysError();
    }
    return {};
}

// The zero-timeout poll detects a device that has gone before asking for its counts. The first
// call with known counts only records a baseline, so lineErrors keeps its default. Later calls
// flag each count that differs from the stored one; for example, frame going from 3 to 5 sets
// kCeFrame. Because the test is inequality, a count that wrapped is flagged too. When the driver
// keeps no counts, the baseline stays unchanged and no errors are reported.
Result<LineStatus> LocalSerialPort::ClearError() {
    if (!IsOpen()) {
        return SysErrorFrom(EBADF);
    }
    struct pollfd p {
        FdOf(handle_), POLLIN, 0
    };
    if (::poll(&p, 1, 0) < 0) {
        return LastSysError();
    }
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
        return SysErrorFrom((p.revents & POLLNVAL) ? EBADF : EIO); // the device has gone
    }
    int queued = 0;
    if (::ioctl(FdOf(handle_), FIONREAD, &queued) != 0) {
        return LastSysError();
    }
    LineStatus status;
    status.inQueue = static_cast<uint32_t>(queued);
    // Makes the read-compare-store of counters_ one step, so two concurrent callers cannot both
    // report the same change.
    std::lock_guard lock(countersMutex_);
    if (const auto counts = detail::ReadLineErrorCounts(FdOf(handle_))) {
        Counters now{counts->frame, counts->overrun, counts->parity, counts->brk, counts->bufOverrun};
        if (countersKnown_) {
            uint32_t mask = 0;
            mask |= now.bufOverrun != counters_.bufOverrun ? kCeRxOver : 0u;
            mask |= now.overrun != counters_.overrun ? kCeOverrun : 0u;
            mask |= now.parity != counters_.parity ? kCeRxParity : 0u;
            mask |= now.frame != counters_.frame ? kCeFrame : 0u;
            mask |= now.brk != counters_.brk ? kCeBreak : 0u;
            status.lineErrors = mask;
        }
        counters_ = now;
        countersKnown_ = true;
    }
    return status;
}

WaitOutcome LocalSerialPort::WaitForInputOrWake(const WakeSignal& wake, int timeoutMs) {
    return detail::PollForInputOrWake(FdOf(handle_), wake, timeoutMs);
}

bool LocalSerialPort::WaitReadable(int timeoutMs) {
    struct pollfd p {
        FdOf(handle_), POLLIN, 0
    };
    int n = ::poll(&p, 1, timeoutMs);
    // POLLHUP alone does not stop a read while POLLIN shows data is still queued.
    return n > 0 && (p.revents & POLLIN) && !(p.revents & (POLLERR | POLLNVAL));
}

Result<size_t> LocalSerialPort::Read(uint8_t* buffer, size_t size) {
    ssize_t n = ::read(FdOf(handle_), buffer, size);
    if (n < 0) {
        // On this non-blocking descriptor EAGAIN only means nothing is queued, so it is reported
        // as 0 bytes, as an interrupted read is.
        if (errno == EAGAIN || errno == EINTR) {
            return size_t{0};
        }
        return LastSysError();
    }
    return static_cast<size_t>(n);
}

// Loops until every byte is taken. Whenever the driver takes nothing, it polls for room for up to
// kWriteStallMs, or for less when deadlineTick (0 meaning none) is nearer; for example, a deadline
// 500 ms away gives a 500 ms wait. A wait that ends with no room fails with ETIMEDOUT.
Status LocalSerialPort::Write(const uint8_t* data, size_t size, uint64_t deadlineTick) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(FdOf(handle_), data + done, size - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno != EAGAIN) {
            return LastSysError();
        }
        int waitMs = kWriteStallMs;
        if (deadlineTick != 0) {
            const uint64_t now = GetTickCount64();
            if (now >= deadlineTick) {
                return SysErrorFrom(ETIMEDOUT);
            }
            waitMs = static_cast<int>(std::min<uint64_t>(deadlineTick - now, kWriteStallMs));
        }
        struct pollfd p {
            FdOf(handle_), POLLOUT, 0
        };
        int ready = ::poll(&p, 1, waitMs);
        if (ready == 0) {
            return SysErrorFrom(ETIMEDOUT);
        }
        // An interrupted poll goes back to the write and then waits again.
        if (ready < 0 && errno != EINTR) {
            return LastSysError();
        }
        // A hangup or error on the device ends the write with EIO, since it can no longer take
        // data.
        if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) {
            return SysErrorFrom(EIO);
        }
    }
    return {};
}

// Checks the output queue every millisecond. When TIOCOUTQ fails, as on a device without that
// count, the queue is treated as drained. It fails once more than kDrainLimitMs has passed with
// bytes still pending.
Status LocalSerialPort::Drain() {
    const uint64_t start = GetTickCount64();
    for (;;) {
        int pending = 0;
        if (::ioctl(FdOf(handle_), TIOCOUTQ, &pending) != 0 || pending == 0) {
            return {};
        }
        if (GetTickCount64() - start > kDrainLimitMs) {
            return SysErrorFrom(ETIMEDOUT);
        }
        Sleep(1);
    }
}

// Blocks the calling thread for durationMs. An error on TIOCSBRK returns before the line is ever
// held low.
Status LocalSerialPort::SendBreak(int durationMs) {
    if (!IsOpen()) {
        return SysErrorFrom(EBADF);
    }
    if (::ioctl(FdOf(handle_), TIOCSBRK) != 0) {
        return SysErrorFrom(errno);
    }
    // The break is the line held low for this long; nothing is polled meanwhile.
    Sleep(static_cast<uint32_t>(durationMs));
    if (::ioctl(FdOf(handle_), TIOCCBRK) != 0) {
        return SysErrorFrom(errno);
    }
    return {};
}

// A second call does nothing because handle_ is cleared before close. An interrupted close is not
// reported as a failure.
Status LocalSerialPort::Close() {
    if (!IsOpen()) {
        return {};
    }
    if (::isatty(FdOf(handle_))) {
        ::ioctl(FdOf(handle_), TIOCNXCL);
    }
    const int fd = FdOf(handle_);
    handle_ = kNoHandle;
    if (::close(fd) != 0 && errno != EINTR) {
        return LastSysError();
    }
    return {};
}

} // namespace ostrel
