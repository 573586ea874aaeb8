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
// What is kept of received bytes nobody read, in bytes; more is dropped as a driver's queue overflows.
constexpr size_t kInboxLimit = 1 << 20;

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
    }
    return port;
}

NetworkPort::NetworkPort(NetworkPortName name, std::unique_ptr<TcpConnection> connection,
                         const NetworkTimeouts& t)
    : name_(std::move(name)), path_(FormatNetworkPortName(name_)), connection_(std::move(connection)),
      timeouts_(t) {}

PortCapabilities NetworkPort::Capabilities() const {
    PortCapabilities can;
    can.changesRate = !IsRaw();
    can.changesLineSettings = !IsRaw();
    can.reportsHolder = false;
    return can;
}

bool NetworkPort::IsOpen() const {
    std::lock_guard lock(mutex_);
    return connection_ != nullptr;
}

NetworkPort::~NetworkPort() {
    Close();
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
            if (client_.ComPortAgreed()) {
                return {};
            }
            Error e;
            if (client_.ComPortRefused()) {
                e = Error(EPROTONOSUPPORT, "the server at " + where +
                                               " refused the COM port option (RFC 2217): it cannot set the "
                                               "line; use socket:// if its line settings are fixed");
            } else if (lost_) {
                e = LostError();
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
}

void NetworkPort::PumpLocked() {
    if (lost_ || !connection_) {
        return;
    }
    uint8_t buffer[kReceiveChunk];
    std::vector<uint8_t> data;
    std::vector<uint8_t> reply;
    for (;;) {
        auto got = connection_->Receive(buffer, sizeof buffer);
        if (!got) {
            lost_ = true;
            lostWhy_ = got.error();
            break;
        }
        if (*got == 0) {
            break;
        }
        if (IsRaw()) {
            data.insert(data.end(), buffer, buffer + *got);
        } else {
            client_.Receive(buffer, *got, data, reply);
        }
    }
    if (!reply.empty()) {
        SendRaw(reply, 0);
    }
    if (!data.empty()) {
        const size_t room = kInboxLimit - std::min(kInboxLimit, inbox_.size());
        inbox_.insert(inbox_.end(), data.begin(),
                      data.begin() + static_cast<ptrdiff_t>(std::min(room, data.size())));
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

Status NetworkPort::Write(const uint8_t* data, size_t size, uint64_t deadlineTick) {
    {
        std::lock_guard lock(mutex_);
        if (lost_) {
            return LostError();
        }
    }
    if (IsRaw()) {
        return SendRaw(std::vector<uint8_t>(data, data + size), deadlineTick);
    }
    return SendRaw(ComPortClient::EncodeData(data, size), deadlineTick);
}

Status NetworkPort::Drain() {
    return {};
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
