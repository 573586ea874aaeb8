// An open serial device: the small interface the serial link and the bootloader link use, on termios
// (a Unix) or on a Win32 communications handle. Opening is exclusive (TIOCEXCL and flock; share mode 0
// and a named claim on Windows), so a second open of an open port fails. A device that vanishes (USB adapter
// unplugged, pty peer gone) shows as an error from ClearError, after which the owner drops this object and
// reopens by name. Errors carry errno codes on both systems (see sys_error.h), with the system's own text.
// A network port name (rfc2217://HOST:PORT, socket://HOST:PORT) opens a NetworkPort instead, to which
// every call below is handed: its owner sees a serial port either way.
#pragma once

#include "platform/com_settings.h"
#include "platform/native_handle.h"
#include "platform/sys_error.h"
#include "platform/wake_signal.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace ostrel {

class NetworkPort;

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

class SerialPort {
  public:
    // Opens the device at path (read/write, exclusive; on a Unix without a controlling tty and
    // close-on-exec). Fails with ENOENT for an empty path, EBUSY when another holder has the port, else
    // the system's error for the open (EACCES, ENOENT...). A network port name connects instead (see
    // NetworkPort::Open for its failures; EINVAL for a malformed name).
    static Result<std::unique_ptr<SerialPort>> Open(const std::string& path);

    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;
    ~SerialPort();

    const std::string& Path() const { return path_; }

    // Fills settings with the line settings as the driver holds them now; fields the driver cannot
    // report (the rate without termios2, DTR handshake) keep what settings held. Fails with the system's
    // error (tcgetattr, GetCommState), settings then unchanged.
    Status GetState(ComSettings& settings) const;
    // Applies the settings. Fails with EINVAL for settings no line can take, else with the driver's
    // errno (the device's settings may then be partly changed, as with the Windows call).
    Status SetState(const ComSettings& settings);
    // Discards what is queued in both directions. Fails with tcflush's errno.
    Status Purge();
    // Line errors since the last call and the number of bytes waiting. Fails with EBADF on a closed
    // port, EIO when the device has vanished (hang-up), else the errno of the failed query.
    Result<LineStatus> ClearError();
    // Waits up to timeoutMs for input; true when bytes are waiting. False on time-out or a hang-up
    // (ClearError then reports the loss).
    bool WaitReadable(int timeoutMs);
    // Waits until bytes are waiting (kInput), the device hangs up or fails (kHangUp), wake is set
    // (kWoken; it stays set), or timeoutMs passes (kWaitNoLimit: no limit). A receive loop calls this
    // when ClearError reported an empty queue, so a quiet line costs no wake-ups.
    WaitOutcome WaitForInputOrWake(const WakeSignal& wake, int timeoutMs);
    // Reads what is waiting, up to size bytes, without blocking: the number of bytes read, 0 when
    // nothing was there. Fails with read's errno.
    Result<size_t> Read(uint8_t* buffer, size_t size);
    // Writes all bytes (blocking until the driver took them). Fails with ETIMEDOUT when the driver took
    // nothing for 2 s (flow control held off, a peer that stopped reading) or, when deadlineTick is not
    // 0, once GetTickCount64() passes deadlineTick; EIO when the device has gone, else write's errno.
    Status Write(const uint8_t* data, size_t size, uint64_t deadlineTick = 0);
    // Waits until everything written has left the driver. Fails with ETIMEDOUT after 2 s.
    Status Drain();
    // Closes the device (the handle is released even when the system reports an error). Fails with the
    // system's error; closing a closed port succeeds.
    Status Close();
    bool IsOpen() const { return handle_ != kNoHandle || network_ != nullptr; }
    // The network connection behind this port, or null for a local device.
    NetworkPort* Network() const { return network_.get(); }

  private:
    SerialPort(NativeHandle handle, std::string path);
    SerialPort(std::unique_ptr<NetworkPort> network, std::string path);
    // Open for a network port name (serial_port_network.cpp).
    static Result<std::unique_ptr<SerialPort>> OpenNetwork(const std::string& name);

    std::unique_ptr<NetworkPort> network_;

    NativeHandle handle_ = kNoHandle;
    // Windows: a named object held while the port is open, so that a second open fails even where the
    // driver does not enforce the share mode (a COM port that Wine maps onto a pseudo-terminal).
    NativeHandle claim_ = kNoHandle;
    std::string path_;
    // Line error counters seen at the previous ClearError, to report deltas (a Unix whose driver counts
    // them; Windows reports the errors since the previous call itself).
    struct Counters {
        int frame = 0, overrun = 0, parity = 0, brk = 0, bufOverrun = 0;
    } counters_;
    bool countersKnown_ = false;
    // Line errors (kCe* bits) that a wait or a drain collected while it looked at the queue (Windows,
    // where looking also clears them); the next ClearError reports them.
    uint32_t heldLineErrors_ = 0;
    std::mutex countersMutex_; // ClearError may be called from the receive thread and a sender at once
};

} // namespace ostrel
