// An open serial device on termios: the small interface the serial link and the bootloader link use.
// Opening is exclusive (TIOCEXCL and flock), so a second open of an open port fails as it would on
// Windows. A device that vanishes (USB adapter unplugged, pty peer gone) shows as an error from
// ClearError, after which the owner drops this object and reopens by name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/com_settings.h"
#include "platform/sys_error.h"

namespace ostrel {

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
    // Opens the device at path (read/write, no controlling tty, close-on-exec, exclusive).
    static std::unique_ptr<SerialPort> Open(const std::string& path, SysError* error);

    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;
    ~SerialPort();

    const std::string& Path() const { return path_; }
    int Fd() const { return fd_; }

    // The line settings as the driver holds them now.
    bool GetState(ComSettings& settings, SysError* error = nullptr) const;
    // Applies the settings; false (device unchanged) when the driver refuses them.
    bool SetState(const ComSettings& settings, SysError* error = nullptr);
    // Discards what is queued in both directions.
    bool Purge();
    // Reports line errors since the last call and the number of bytes waiting; false when the device
    // has vanished or cannot be queried.
    bool ClearError(uint32_t* lineErrors, uint32_t* inQueue, SysError* error = nullptr);
    // Waits up to timeoutMs for input; true when bytes are waiting. False on time-out or a hang-up
    // (ClearError then reports the loss).
    bool WaitReadable(int timeoutMs);
    // Reads what is waiting, up to size bytes, without blocking; -1 on error, 0 when nothing was there.
    long Read(uint8_t* buffer, size_t size, SysError* error = nullptr);
    // Writes all bytes (blocking until the driver took them); false on error.
    bool Write(const uint8_t* data, size_t size, SysError* error = nullptr);
    // Waits until everything written has left the driver.
    bool Drain();
    // Closes the descriptor (it is released even when close() reports an error); false on such an error.
    bool Close(SysError* error = nullptr);
    bool IsOpen() const { return fd_ >= 0; }

private:
    SerialPort(int fd, std::string path);

    int fd_ = -1;
    std::string path_;
    // Line error counters seen at the previous ClearError, to report deltas.
    struct Counters {
        int frame = 0, overrun = 0, parity = 0, brk = 0, bufOverrun = 0;
    } counters_;
    bool countersKnown_ = false;
    std::mutex countersMutex_; // ClearError may be called from the receive thread and a sender at once
};

// The termios speed code for a baud rate, or 0 when the rate needs the arbitrary-rate interface.
unsigned SpeedCodeForBaud(uint32_t baud);

} // namespace ostrel
