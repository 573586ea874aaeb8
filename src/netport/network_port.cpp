#include "netport/network_port.h"

#include "platform/ticks.h"

#include <algorithm>
#include <cerrno>

namespace ostrel {
namespace {

// How long a write may find the server taking nothing before it fails, as for a local port, in ms.
constexpr int kWriteStallMs = 2000;
// Bytes taken from the socket per receive.
constexpr size_t kReceiveChunk = 4096;
// The longest one look at the socket lasts while a sender waits for the server's answer, in ms: the
// receive thread may take the answer from the socket meanwhile, so the sender looks at what it left
// again at least this often.
constexpr int kAnswerPollMs = 10;
// What is kept of received bytes nobody read, in bytes. The socket is not read further while the inbox
// is full: the peer is held off by TCP's own flow control instead of filling memory.
constexpr size_t kInboxLimit = 1 << 20;
// The most one look at the socket takes, in bytes, so that a flooding peer never keeps the port's lock
// for long and the bytes in hand stay bounded.
constexpr size_t kPumpLimit = 64 * 1024;
// A server that refuses a connection (the port is in use, no such port) says so in a short line of
// text and closes: at most this much text, with nothing else ever received on the connection.
constexpr size_t kRefusalMaxBytes = 256;
// How long a purge waits for the server's confirmation before data is taken again from a server that
// does not confirm, in ms. Until then what arrives is what the server had queued before the purge.
constexpr uint64_t kPurgeConfirmMs = 300;
// How long an open waits for such a refusal before it counts the connection as made, in ms (ser2net sends
// it at once on connecting, or right after the telnet negotiation).
constexpr int kRawRefusalWaitMs = 150;

// The server's refusal in text, when what the connection carried before it ended is one: a few
// printable lines and nothing else. Empty when it is not.
std::string RefusalText(const std::vector<uint8_t>& received) {
    if (received.empty() || received.size() > kRefusalMaxBytes) {
        return {};
    }
    std::string text;
    for (const uint8_t b : received) {
        if (b == '\r' || b == '\n') {
            if (!text.empty() && text.back() != ' ') {
                text += ' ';
            }
            continue;
        }
        if (b < 0x20 || b > 0x7E) {
            return {};
        }
        text += static_cast<char>(b);
    }
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

} // namespace

Result<std::unique_ptr<NetworkPort>> NetworkPort::Open(const NetworkPortName& name,
                                                       const NetworkTimeouts& t) {
    auto connection = TcpConnection::Connect(name.host, name.port, t.connectMs);
    if (!connection) {
        Error e = connection.error();
        e.step = "connect";
        e.subject = FormatNetworkPortName(name);
        return e;
    }
    std::unique_ptr<NetworkPort> port(new NetworkPort(name, std::move(*connection), t));
    if (name.scheme == NetworkScheme::kRfc2217) {
        if (Status agreed = port->Negotiate(); !agreed) {
            return agreed.error();
        }
    } else if (Status accepted = port->AwaitRefusal(); !accepted) {
        return accepted.error();
    }
    port->opened_ = true;
    return port;
}

NetworkPort::NetworkPort(NetworkPortName name, std::unique_ptr<TcpConnection> connection,
                         const NetworkTimeouts& t)
    : name_(std::move(name)), path_(FormatNetworkPortName(name_)), connection_(std::move(connection)),
      timeouts_(t) {}

PortCapabilities NetworkPort::CapabilitiesOf(NetworkScheme scheme) {
    const bool raw = scheme == NetworkScheme::kRawTcp;
    PortCapabilities can;
    can.changesRate = !raw;
    can.changesLineSettings = !raw;
    can.reportsHolder = false;
    can.sendsBreak = !raw;
    return can;
}

PortCapabilities NetworkPort::Capabilities() const {
    return CapabilitiesOf(name_.scheme);
}

bool NetworkPort::IsOpen() const {
    std::lock_guard lock(mutex_);
    return connection_ != nullptr;
}

NetworkPort::~NetworkPort() {
    (void)Close(); // nobody is left to tell
}

Error NetworkPort::LostError() const {
    Error cause = lostWhy_;
    if (cause.code == 0) {
        cause.code = ECONNRESET;
    }
    return PortLostError(path_, cause);
}

Status NetworkPort::Negotiate() {
    const std::vector<uint8_t> start = [&] {
        std::lock_guard lock(mutex_);
        return client_.Start();
    }();
    if (Status sent = SendRaw(start, 0); !sent) {
        return sent;
    }
    const uint64_t deadline = GetTickCount64() + static_cast<uint64_t>(std::max(timeouts_.negotiateMs, 0));
    const std::string where = FormatNetworkPortName(name_);
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            PumpLocked();
            if (client_.ComPortAgreed() && !lost_) {
                // A server may agree and then turn the connection away in words (ser2net on a busy
                // port): the open waits a moment for that before it counts as made.
                break;
            }
            Error e;
            if (client_.ComPortRefused()) {
                e = Error(EPROTONOSUPPORT, "the server at " + where +
                                               " refused the COM port option (RFC 2217): it cannot set the "
                                               "line; use socket:// if its line settings are fixed");
            } else if (lost_) {
                e = refused_ ? lostWhy_ : LostError();
            }
            if (!e.text.empty()) {
                e.step = "telnet negotiation";
                e.subject = where;
                return e;
            }
        }
        const uint64_t now = GetTickCount64();
        if (now >= deadline) {
            std::lock_guard lock(mutex_);
            const std::string text =
                client_.SawTelnet()
                    ? "the server at " + where + " did not agree to the COM port option (RFC 2217) within " +
                          std::to_string(timeouts_.negotiateMs) + " ms"
                    : "the server at " + where + " speaks no telnet (no negotiation within " +
                          std::to_string(timeouts_.negotiateMs) +
                          " ms): a raw TCP port is opened as socket://";
            Error e(EPROTO, text);
            e.step = "telnet negotiation";
            e.subject = where;
            return e;
        }
        connection_->Wait(neverSet_, nullptr,
                          static_cast<int>(std::min<uint64_t>(deadline - now, kAnswerPollMs)));
    }
    return AwaitRefusal();
}

Status NetworkPort::AwaitRefusal() {
    const uint64_t deadline = GetTickCount64() + kRawRefusalWaitMs;
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            PumpLocked();
            if (lost_) {
                Error e = refused_ ? lostWhy_ : LostError();
                e.step = "connect";
                e.subject = path_;
                return e;
            }
            if (inbox_.size() > kRefusalMaxBytes) {
                return {}; // a reader talking, not a server refusing
            }
        }
        const uint64_t now = GetTickCount64();
        if (now >= deadline) {
            return {};
        }
        connection_->Wait(neverSet_, nullptr, static_cast<int>(deadline - now));
    }
}

void NetworkPort::PumpLocked() {
    if (lost_ || !connection_) {
        return;
    }
    if (client_.PurgePending() && GetTickCount64() - purgeSentTick_ >= kPurgeConfirmMs) {
        client_.EndPurgeWait();
    }
    uint8_t buffer[kReceiveChunk];
    std::vector<uint8_t> data;
    std::vector<uint8_t> reply;
    // Bounded by the room in the inbox (a full inbox leaves the rest in the socket) and by kPumpLimit.
    size_t room = std::min(kPumpLimit, kInboxLimit - std::min(kInboxLimit, inbox_.size()));
    while (room > 0) {
        auto got = connection_->Receive(buffer, std::min(sizeof buffer, room));
        if (!got) {
            lost_ = true;
            lostWhy_ = got.error();
            break;
        }
        if (*got == 0) {
            break;
        }
        room -= *got;
        if (IsRaw()) {
            data.insert(data.end(), buffer, buffer + *got);
        } else {
            client_.Receive(buffer, *got, data, reply);
        }
    }
    if (!opened_ && early_.size() <= kRefusalMaxBytes) {
        early_.insert(early_.end(), data.begin(), data.end());
    }
    if (lost_ && !opened_) {
        // Text and a close while the port was being opened: the server turned us away, and its words
        // say why ("Port already in use"). They are the reason, never data from the reader.
        if (const std::string refusal = RefusalText(early_); !refusal.empty()) {
            lostWhy_ = Error(EBUSY, "the server at " + path_ + " refused the connection: " + refusal);
            refused_ = true;
            data.clear();
            inbox_.clear();
        }
    }
    if (!reply.empty()) {
        // A negotiation answer that cannot be sent is a connection that has gone: the next read or
        // write finds it and reports the loss.
        (void)SendRaw(reply, 0);
    }
    if (!data.empty()) {
        inbox_.insert(inbox_.end(), data.begin(), data.end());
        dataArrived_.Signal();
    }
}

Status NetworkPort::SendRaw(const std::vector<uint8_t>& bytes, uint64_t deadlineTick) {
    std::lock_guard lock(sendMutex_);
    if (!connection_) {
        return SysErrorFrom(EBADF);
    }
    return connection_->Send(bytes.data(), bytes.size(), deadlineTick, kWriteStallMs);
}

Status NetworkPort::GetState(ComSettings& settings) const {
    std::lock_guard lock(mutex_);
    if (lost_) {
        return LostError();
    }
    if (haveSettings_) {
        settings = settings_;
    }
    return {};
}

Status NetworkPort::SetState(const ComSettings& s) {
    if (!LineSettingsValid(s)) {
        return SysErrorFrom(EINVAL);
    }
    std::vector<uint8_t> commands;
    {
        std::lock_guard lock(mutex_);
        if (lost_) {
            return LostError();
        }
        if (IsRaw()) {
            if (haveSettings_ && s.BaudRate != settings_.BaudRate) {
                return Error(EOPNOTSUPP, "the rate of " + FormatNetworkPortName(name_) +
                                             " is set at the converter (" +
                                             std::to_string(settings_.BaudRate) +
                                             " baud); open it as rfc2217:// to change it");
            }
            settings_ = s;
            haveSettings_ = true;
            return {};
        }
        commands = client_.SetLine(s);
        settings_ = s;
        haveSettings_ = true;
    }
    if (Status sent = SendRaw(commands, 0); !sent) {
        return sent;
    }
    // The rate is waited for: bytes sent before the server's line runs at it would be garbled.
    const uint64_t deadline = GetTickCount64() + static_cast<uint64_t>(std::max(timeouts_.confirmMs, 0));
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            PumpLocked();
            if (const auto confirmed = client_.ConfirmedBaud()) {
                if (*confirmed == s.BaudRate) {
                    return {};
                }
                return Error(EINVAL, "the server at " + FormatNetworkPortName(name_) + " set its line to " +
                                         std::to_string(*confirmed) + " baud instead of " +
                                         std::to_string(s.BaudRate));
            }
            if (lost_) {
                return LostError();
            }
        }
        const uint64_t now = GetTickCount64();
        if (now >= deadline) {
            return Error(ETIMEDOUT, "the server at " + FormatNetworkPortName(name_) + " did not confirm " +
                                        std::to_string(s.BaudRate) + " baud within " +
                                        std::to_string(timeouts_.confirmMs) + " ms");
        }
        connection_->Wait(neverSet_, nullptr,
                          static_cast<int>(std::min<uint64_t>(deadline - now, kAnswerPollMs)));
    }
}

Status NetworkPort::Purge() {
    std::vector<uint8_t> command;
    {
        std::lock_guard lock(mutex_);
        PumpLocked();
        inbox_.clear();
        if (lost_) {
            return LostError();
        }
        if (!IsRaw()) {
            command = client_.Purge();
            purgeSentTick_ = GetTickCount64();
        }
    }
    return command.empty() ? Status{} : SendRaw(command, 0);
}

Result<LineStatus> NetworkPort::ClearError() {
    std::lock_guard lock(mutex_);
    if (!connection_) {
        return SysErrorFrom(EBADF);
    }
    PumpLocked();
    // Bytes that came before the loss are still delivered; the loss shows once they are read.
    if (lost_ && inbox_.empty()) {
        return LostError();
    }
    LineStatus status;
    status.inQueue = static_cast<uint32_t>(inbox_.size());
    return status;
}

bool NetworkPort::WaitReadable(int timeoutMs) {
    const uint64_t deadline = GetTickCount64() + static_cast<uint64_t>(std::max(timeoutMs, 0));
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            PumpLocked();
            if (!inbox_.empty()) {
                return true;
            }
            if (lost_) {
                return false;
            }
        }
        const uint64_t now = GetTickCount64();
        if (now >= deadline) {
            return false;
        }
        connection_->Wait(neverSet_, &dataArrived_, static_cast<int>(deadline - now));
    }
}

WaitOutcome NetworkPort::WaitForInputOrWake(const WakeSignal& wake, int timeoutMs) {
    {
        std::lock_guard lock(mutex_);
        dataArrived_.Clear();
        if (!inbox_.empty()) {
            return WaitOutcome::kInput;
        }
        if (lost_) {
            return WaitOutcome::kHangUp;
        }
    }
    const WaitOutcome outcome = connection_->Wait(wake, &dataArrived_, timeoutMs);
    if (outcome == WaitOutcome::kWoken) {
        // Either signal: the caller's stays set for it to see; ours means bytes are in the inbox.
        std::lock_guard lock(mutex_);
        if (!inbox_.empty()) {
            return WaitOutcome::kInput;
        }
    }
    return outcome;
}

Result<size_t> NetworkPort::Read(uint8_t* buffer, size_t size) {
    std::lock_guard lock(mutex_);
    PumpLocked();
    const size_t n = std::min(size, inbox_.size());
    std::copy_n(inbox_.begin(), n, buffer);
    inbox_.erase(inbox_.begin(), inbox_.begin() + static_cast<ptrdiff_t>(n));
    if (n == 0 && lost_) {
        return LostError();
    }
    return n;
}

uint64_t NetworkPort::Unread() {
    std::lock_guard lock(mutex_);
    const uint64_t held = connection_ && !lost_ ? connection_->Pending() : 0;
    return inbox_.size() + held;
}

Status NetworkPort::Write(const uint8_t* data, size_t size, uint64_t deadlineTick) {
    {
        std::lock_guard lock(mutex_);
        if (lost_) {
            return LostError();
        }
        // What answers this write is new: a purge still unconfirmed drops nothing from here on.
        PumpLocked();
        client_.EndPurgeWait();
    }
    if (IsRaw()) {
        return SendRaw(std::vector<uint8_t>(data, data + size), deadlineTick);
    }
    return SendRaw(ComPortClient::EncodeData(data, size), deadlineTick);
}

Status NetworkPort::Drain() {
    return {};
}

Status NetworkPort::SendBreak(int durationMs) {
    {
        std::lock_guard lock(mutex_);
        if (!connection_) {
            return SysErrorFrom(EBADF);
        }
        if (lost_) {
            return LostError();
        }
        if (IsRaw()) {
            return Error{EOPNOTSUPP, kRawPortNoBreak};
        }
    }
    if (Status on = SendRaw(ComPortClient::Break(true), 0); !on) {
        return on;
    }
    // The server holds its line low until told otherwise; nothing is polled meanwhile.
    Sleep(static_cast<uint32_t>(durationMs));
    return SendRaw(ComPortClient::Break(false), 0);
}

Status NetworkPort::Close() {
    std::lock_guard lock(mutex_);
    std::lock_guard sendLock(sendMutex_);
    if (connection_) {
        connection_->Close();
        connection_.reset();
    }
    return {};
}

} // namespace ostrel
