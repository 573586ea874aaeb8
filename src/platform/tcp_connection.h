// One TCP connection to a serial server, as a network port uses it (BSD sockets on a Unix, Winsock on
// Windows). Set up for a stop-and-wait protocol and for a peer far away: no Nagle delay, keepalive
// probes and a bound on unacknowledged data, so that a half-open connection (the server's machine gone,
// a cable pulled) ends in an error within seconds instead of hanging. The socket is waitable beside a
// wake signal, as a tty descriptor is, so a receive loop sleeps without a time-out.
#pragma once

#include "platform/native_handle.h"
#include "platform/sys_error.h"
#include "platform/wake_signal.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace ostrel {

// How long a connection is left silent before keepalive probes start, the pause between probes and how
// many unanswered probes end it: a peer that vanished is found after about 5 + 3 * 2 = 11 s.
inline constexpr int kKeepaliveIdleS = 5;
inline constexpr int kKeepaliveIntervalS = 2;
inline constexpr int kKeepaliveProbes = 3;
// How long sent data may stay unacknowledged before the connection counts as lost (where the system
// offers the bound), in ms.
inline constexpr unsigned kUnacknowledgedLimitMs = 10000;

class TcpConnection {
  public:
    // Resolves host and connects to the first of its addresses that answers, within timeoutMs in all.
    // Fails with the step in the text: "cannot resolve host ..." (EHOSTUNREACH, the resolver's reason),
    // "cannot connect to ...: Connection refused" (the system's errno), "... did not answer within N ms"
    // (ETIMEDOUT).
    static Result<std::unique_ptr<TcpConnection>> Connect(const std::string& host, uint16_t port,
                                                          int timeoutMs);
    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;
    ~TcpConnection();

    // Reads what is waiting, up to size bytes, without blocking: the number read, 0 when nothing was
    // there. Fails with ECONNRESET ("the server closed the connection") at the end of the stream, else
    // with the system's error (a reset, a keepalive or acknowledgement time-out).
    Result<size_t> Receive(uint8_t* buffer, size_t size);
    // The bytes the system has received and holds for Receive (0 when it cannot say).
    size_t Pending() const;
    // Sends all bytes. Fails with ETIMEDOUT when the peer took nothing for stallMs, or once
    // GetTickCount64() passes deadlineTick (when not 0); else with the system's error.
    Status Send(const uint8_t* data, size_t size, uint64_t deadlineTick, int stallMs);
    // Waits until bytes (or the end of the stream) can be read (kInput), the connection fails (kHangUp),
    // either wake signal is set (kWoken; extra may be null), or timeoutMs passes (kWaitNoLimit: none).
    WaitOutcome Wait(const WakeSignal& wake, const WakeSignal* extra, int timeoutMs);
    // Closes the socket; closing twice is harmless.
    void Close();

  private:
    explicit TcpConnection(NativeHandle socket);
    NativeHandle socket_ = kNoHandle;
    // Windows: the event the socket signals for reads and closes (WSAEventSelect).
    NativeHandle event_ = kNoHandle;
};

} // namespace ostrel
