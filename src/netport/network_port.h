// A serial line reached across the network, behind the serial port's interface: "rfc2217://" speaks the
// telnet COM port option (line settings, purges and data go to the server's serial line), "socket://"
// passes the bytes as they are to a converter whose line settings are fixed. It is the network driver of
// the port interface, so the serial link, the update and the station do not know the difference; what
// the raw form cannot do (change the rate) it says through Capabilities. Thread use is that of a serial
// port: a receive thread (ClearError, waits, Read) beside senders (Write, SetState, Purge).
#pragma once

#include "netport/com_port_client.h"
#include "netport/network_port_name.h"
#include "platform/com_settings.h"
#include "platform/serial_port.h"
#include "platform/tcp_connection.h"

#include <deque>
#include <memory>
#include <mutex>

namespace ostrel {

// The waits of a network port, in ms; tests inject short ones.
struct NetworkTimeouts {
    int connectMs = 5000;   // resolving aside, until the server accepts the connection
    int negotiateMs = 3000; // until an RFC 2217 server agrees to the COM port option
    int confirmMs = 3000;   // until the server confirms a new baud rate
};

// Why a raw connection refuses a break.
inline constexpr const char* kRawPortNoBreak =
    "a raw socket:// connection carries data only and cannot send a break; open the port as rfc2217://";

class NetworkPort final : public SerialPort {
  public:
    // Connects to the server and, for rfc2217://, negotiates the COM port option. Fails with the step
    // in the text: the host cannot be resolved, the connection is refused or not answered, the server
    // speaks no telnet (EPROTO; a raw TCP port answers rfc2217:// so) or refuses the COM port option
    // (EPROTONOSUPPORT), or the connection is lost while negotiating.
    static Result<std::unique_ptr<NetworkPort>> Open(const NetworkPortName& name,
                                                     const NetworkTimeouts& timeouts = {});
    ~NetworkPort() override;

    // The address in its usual form ("rfc2217://host:2217").
    const std::string& Path() const override { return path_; }
    // rfc2217:// sets the far line; socket:// cannot, its line is set at the converter. Neither can name
    // who holds a busy port.
    PortCapabilities Capabilities() const override;
    // What a port of this scheme can do, known before it is opened (Capabilities of the open port).
    static PortCapabilities CapabilitiesOf(NetworkScheme scheme);

    // The settings last applied (the far line cannot be asked); before the first SetState settings is
    // left as it is.
    Status GetState(ComSettings& settings) const override;
    // rfc2217://: sends the settings and waits until the server confirms the baud rate (ETIMEDOUT when
    // it does not within confirmMs, EINVAL when it sets another rate). socket://: the first call takes
    // the rate as the converter's; a later call with another rate fails (EOPNOTSUPP), as the line's rate
    // is set at the converter. EINVAL for settings no line can take.
    Status SetState(const ComSettings& settings) override;
    // Drops what was received and not read yet and, for rfc2217://, asks the server to purge its line.
    Status Purge() override;
    // The bytes waiting (line errors are not reported across the network). Fails once the connection is
    // lost (ECONNRESET or the system's error; "connection lost" and the reason in the text).
    Result<LineStatus> ClearError() override;
    // As SerialPort's.
    bool WaitReadable(int timeoutMs) override;
    WaitOutcome WaitForInputOrWake(const WakeSignal& wake, int timeoutMs) override;
    Result<size_t> Read(uint8_t* buffer, size_t size) override;
    // The inbox and what the system holds beyond it (for rfc2217://, still telnet-encoded).
    uint64_t Unread() override;
    Status Write(const uint8_t* data, size_t size, uint64_t deadlineTick = 0) override;
    // Nothing to wait for: the server's line drains on its own.
    Status Drain() override;
    // Over RFC 2217 the server is told to set and clear the break (SET-CONTROL); a raw connection
    // carries data only and refuses.
    Status SendBreak(int durationMs) override;
    Status Close() override;
    bool IsOpen() const override;

    bool IsRaw() const { return name_.scheme == NetworkScheme::kRawTcp; }

  private:
    NetworkPort(NetworkPortName name, std::unique_ptr<TcpConnection> connection, const NetworkTimeouts& t);
    // Takes what the server sent into the client and the inbox, answers negotiation; call with mutex_
    // held. Sets lost_ when the connection ended. Signals dataArrived_ when the inbox holds bytes.
    void PumpLocked();
    Status SendRaw(const std::vector<uint8_t>& bytes, uint64_t deadlineTick);
    Error LostError() const;
    Status Negotiate();
    // Waits a moment for a server that turns the connection away in words and closes it.
    Status AwaitRefusal();

    NetworkPortName name_;
    std::string path_;
    std::unique_ptr<TcpConnection> connection_;
    NetworkTimeouts timeouts_;

    mutable std::mutex mutex_; // guards the client, the inbox, settings and lost_
    ComPortClient client_;
    std::deque<uint8_t> inbox_;
    bool haveSettings_ = false;
    ComSettings settings_;
    bool lost_ = false;
    Error lostWhy_;
    // Until Open returns: the first bytes the server sent, to tell its refusal text from reader data.
    bool opened_ = false;
    std::vector<uint8_t> early_;
    uint64_t purgeSentTick_ = 0;
    bool refused_ = false; // the connection ended with the server's refusal in words
    // Set when bytes reached the inbox outside the receive loop's own wait (a sender waiting for a
    // confirmation took them from the socket), so that the loop's wait ends for them.
    WakeSignal dataArrived_;
    // Never set: what a wait on the socket alone passes as its wake signal.
    WakeSignal neverSet_;
    std::mutex sendMutex_; // one writer at a time on the socket, so frames never interleave
};

} // namespace ostrel
