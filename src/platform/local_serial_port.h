// The local serial device behind the port interface: termios on a Unix (posix/serial_port.cpp), a Win32
// communications handle on Windows (win32/serial_port.cpp). Opening is exclusive (TIOCEXCL and flock;
// share mode 0 and a named claim on Windows), so a second open of an open port fails.
#pragma once

#include "platform/native_handle.h"
#include "platform/serial_port.h"

#include <mutex>

namespace ostrel {

class LocalSerialPort final : public SerialPort {
  public:
    // Opens the device at path (read/write, exclusive; on a Unix without a controlling tty and
    // close-on-exec). Fails with ENOENT for an empty path, EBUSY when another holder has the port, else
    // the system's error for the open (EACCES, ENOENT...).
    static Result<std::unique_ptr<SerialPort>> Open(const std::string& path);
    ~LocalSerialPort() override;

    const std::string& Path() const override { return path_; }
    PortCapabilities Capabilities() const override { return {}; }
    Status GetState(ComSettings& settings) const override;
    Status SetState(const ComSettings& settings) override;
    Status Purge() override;
    Result<LineStatus> ClearError() override;
    bool WaitReadable(int timeoutMs) override;
    WaitOutcome WaitForInputOrWake(const WakeSignal& wake, int timeoutMs) override;
    Result<size_t> Read(uint8_t* buffer, size_t size) override;
    Status Write(const uint8_t* data, size_t size, uint64_t deadlineTick = 0) override;
    Status Drain() override;
    Status SendBreak(int durationMs) override;
    Status Close() override;
    bool IsOpen() const override { return handle_ != kNoHandle; }

  private:
    LocalSerialPort(NativeHandle handle, std::string path);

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
