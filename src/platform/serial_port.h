// An open serial line as the serial link and the bootloader link use it: an interface with one driver per
// kind of port. The local driver (local_serial_port.h) sits on termios (a Unix) or a Win32 communications
// handle; the network driver (netport/network_port.h) reaches a serial server across TCP. The owner holds
// a SerialPort and never asks which kind it has: what a port can do is asked of it (Capabilities). A port
// that vanishes (USB adapter unplugged, pty peer gone, connection lost) shows as an error from ClearError,
// after which the owner drops this object and opens its address again. Errors carry errno codes (see
// sys_error.h) with the system's or the network's own text.
#pragma once

#include "platform/com_settings.h"
#include "platform/sys_error.h"
#include "platform/wake_signal.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace ostrel {

// What ClearError reports: line errors since the previous call and the bytes waiting to be read.
struct LineStatus {
    uint32_t lineErrors = 0; // kCe* bits
    uint32_t inQueue = 0;
};

// Line-error bits, as the CE_ mask reports them.
enum : uint32_t {
    kCeRxOver = 0x0001,  // receive queue overflow
    kCeOverrun = 0x0002, // hardware overrun
    kCeRxParity = 0x0004,
    kCeFrame = 0x0008,
    kCeBreak = 0x0010,
};

// What a port can do from this end. A front end asks these before it plans on them (an update that
// switches the rate for the bootloader), instead of guessing from the port's name.
struct PortCapabilities {
    bool changesRate = true;         // SetState can change the baud rate of the line
    bool changesLineSettings = true; // data bits, parity, stop bits, flow control and modem lines
    bool reportsHolder = true;       // a port that is busy can name the process holding it
    bool sendsBreak = true;          // SendBreak can hold the far line in its break state

    bool operator==(const PortCapabilities&) const = default;
};

// The step of an error that says a port was lost: the device vanished or the connection ended.
inline constexpr const char* kStepPortLost = "connection lost";

// The failure for a port that was lost: its message "connection to PORT lost: CAUSE", its text the
// system's or the network's cause with the cause's code (EIO for a device without one), step
// kStepPortLost and subject port. A cause that already says so is returned as it is. Pure.
Error PortLostError(const std::string& port, Error cause);

// Whether settings are ones a line can take at all (a rate, 5-8 data bits, a known parity and stop
// bits, modem line controls in range). Every driver checks SetState's settings with this. Pure.
bool LineSettingsValid(const ComSettings& settings);

class SerialPort {
  public:
    SerialPort() = default;
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;
    virtual ~SerialPort() = default;

    // The name the port was opened by, as shown to the user (a device path, a network address).
    virtual const std::string& Path() const = 0;
    virtual PortCapabilities Capabilities() const = 0;

    // Fills settings with the line settings as the driver holds them now; fields the driver cannot
    // report (the rate without termios2, DTR handshake, a network line) keep what settings held. Fails
    // with the system's error (tcgetattr, GetCommState) or the loss of the connection.
    virtual Status GetState(ComSettings& settings) const = 0;
    // Applies the settings. Fails with EINVAL for settings no line can take (LineSettingsValid), else
    // with the driver's reason (the device's settings may then be partly changed).
    virtual Status SetState(const ComSettings& settings) = 0;
    // Discards what is queued in both directions.
    virtual Status Purge() = 0;
    // Line errors since the last call and the number of bytes waiting. Fails with EBADF on a closed
    // port, EIO (a device) or ECONNRESET (a connection) when the port has gone, else the errno of the
    // failed query.
    virtual Result<LineStatus> ClearError() = 0;
    // Waits up to timeoutMs for input; true when bytes are waiting. False on time-out or a hang-up
    // (ClearError then reports the loss).
    virtual bool WaitReadable(int timeoutMs) = 0;
    // Waits until bytes are waiting (kInput), the port hangs up or fails (kHangUp), wake is set
    // (kWoken; it stays set), or timeoutMs passes (kWaitNoLimit: no limit). A receive loop calls this
    // when ClearError reported an empty queue, so a quiet line costs no wake-ups.
    virtual WaitOutcome WaitForInputOrWake(const WakeSignal& wake, int timeoutMs) = 0;
    // Reads what is waiting, up to size bytes, without blocking: the number of bytes read, 0 when
    // nothing was there. Fails with read's errno or the loss of the connection.
    virtual Result<size_t> Read(uint8_t* buffer, size_t size) = 0;
    // The bytes received and not read yet, wherever they are held (the driver's queue; for a network
    // port its inbox and the system's socket buffer): what closing the port now would drop unread.
    virtual uint64_t Unread() {
        const auto status = ClearError();
        return status ? status->inQueue : 0;
    }
    // Writes all bytes (blocking until the driver took them). Fails with ETIMEDOUT when the driver took
    // nothing for 2 s (flow control held off, a peer that stopped reading) or, when deadlineTick is not
    // 0, once GetTickCount64() passes deadlineTick; EIO when the device has gone, else write's errno.
    virtual Status Write(const uint8_t* data, size_t size, uint64_t deadlineTick = 0) = 0;
    // Waits until everything written has left the driver. Fails with ETIMEDOUT after 2 s.
    virtual Status Drain() = 0;
    // Holds the line in its break state (TX low) for durationMs, then lets it go: a reader's UART sees
    // a framing error with all bits zero. Returns after the break ended. Fails with EOPNOTSUPP where the
    // port cannot (a raw network connection), else with the driver's reason.
    virtual Status SendBreak(int durationMs) = 0;
    // Closes the port (the handle is released even when the system reports an error). Closing a closed
    // port succeeds.
    virtual Status Close() = 0;
    virtual bool IsOpen() const = 0;
};

} // namespace ostrel
