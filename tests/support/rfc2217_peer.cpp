/*
 * Runs a one-client RFC 2217 server on its own thread. The constructor opens the device in raw
 * mode, binds a listener to a kernel-chosen loopback port, and starts Serve. Serve accepts one
 * client and feeds its bytes through the telnet decoder, writing plain data to the device and
 * agreeing to every WILL and DO. COM port subnegotiations go to OnCommand, which records them and
 * echoes a reply unless the confirm rule refuses the rate. The destructor sets `stopping_` and
 * writes to the wake pipe, so a thread blocked in poll returns before it is joined.
 */
#include "support/rfc2217_peer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace ostrel::test {

namespace {

constexpr uint8_t kComPortOption = telnet::kOptComPort;
constexpr uint8_t kSetBaudRate = 1;
// A server reply carries the client's code plus this offset, so SET-BAUDRATE (1) is answered as
// 101.
constexpr uint8_t kServerOffset = 100;

// Retries after short writes; an error or a zero-byte write abandons the rest.
void WriteAll(int fd, const uint8_t* bytes, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, bytes + done, size - done);
        if (n <= 0) {
            return;
        }
        done += static_cast<size_t>(n);
    }
}

} // namespace

Rfc2217Peer::Rfc2217Peer(const std::string& devicePath, ConfirmRule confirm) : confirm_(std::move(confirm)) {
    device_ = ::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (device_ >= 0) {
        termios raw{};
        if (::tcgetattr(device_, &raw) == 0) {
            ::cfmakeraw(&raw);
            ::tcsetattr(device_, TCSANOW, &raw);
        }
    }
    // `sin_port` stays zero, so bind lets the kernel pick a free port, and getsockname reads it
    // back.
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // On any failure `listener_` ends up -1, so Ok is false and no thread starts. A device that
    // failed to open does not stop the thread.
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 1) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 || ::pipe(wake_) != 0) {
        if (listener_ >= 0) {
            ::close(listener_);
        }
        listener_ = -1;
        return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
}

// The flag alone cannot wake a poll with no timeout; the byte on the pipe does.
Rfc2217Peer::~Rfc2217Peer() {
    stopping_ = true;
    if (wake_[1] >= 0) {
        const uint8_t byte = 0;
        WriteAll(wake_[1], &byte, 1);
    }
    if (thread_.joinable()) {
        thread_.join();
    }
    // Descriptors are closed only after the join, so Serve never polls one that is already closed.
    for (int fd : {listener_, device_, wake_[0], wake_[1]}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

std::string Rfc2217Peer::Name() const {
    return "rfc2217://127.0.0.1:" + std::to_string(port_);
}

std::vector<Rfc2217Peer::Command> Rfc2217Peer::Commands() const {
    std::lock_guard lock(mutex_);
    return commands_;
}

void Rfc2217Peer::Answer(int client, const std::vector<uint8_t>& bytes) {
    WriteAll(client, bytes.data(), bytes.size());
}

void Rfc2217Peer::OnCommand(int client, const std::vector<uint8_t>& payload) {
    if (payload.empty()) {
        return;
    }
    const uint8_t code = payload[0];
    std::vector<uint8_t> value(payload.begin() + 1, payload.end());
    bool answer = true;
    {
        std::lock_guard lock(mutex_);
        commands_.push_back({code, value, Clock::now()});
        // The rate is four bytes, most significant first: 00 00 25 80 gives 9600. Rate 0 is always
        // answered and is never put to the rule or added to `confirmed_`.
        if (code == kSetBaudRate && value.size() == 4) {
            const uint32_t rate = (uint32_t{value[0]} << 24) | (uint32_t{value[1]} << 16) |
                                  (uint32_t{value[2]} << 8) | uint32_t{value[3]};
            answer = rate == 0 || confirm_(rate, confirmed_);
            // `confirm_` runs under the mutex, so a concurrent Commands call waits for it.
            if (answer && rate != 0) {
                confirmed_.push_back(rate);
            }
        }
    }
    // A refused rate gets no reply at all, but it stays in `commands_`.
    if (!answer) {
        return;
    }
    std::vector<uint8_t> reply = {telnet::kIac, telnet::kSb, kComPortOption,
                                  static_cast<uint8_t>(code + kServerOffset)};
    // Value bytes are echoed with each 0xFF doubled, so the client's decoder does not take one as
    // IAC.
    for (const uint8_t byte : value) {
        reply.push_back(byte);
        if (byte == telnet::kIac) {
            reply.push_back(byte);
        }
    }
    reply.insert(reply.end(), {telnet::kIac, telnet::kSe});
    Answer(client, reply);
}

void Rfc2217Peer::Serve() {
    pollfd waiting[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    // Waits for a client or for the destructor's wake. A wake that comes first ends the thread
    // without accepting.
    if (::poll(waiting, 2, -1) <= 0 || (waiting[1].revents & POLLIN) != 0) {
        return;
    }
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
        return;
    }
    telnet::Decoder decoder;
    while (!stopping_) {
        pollfd fds[3] = {{client, POLLIN, 0}, {device_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        // No timeout: only client data, device data or the wake pipe end a wait. A wake ends the
        // loop even when data is still pending.
        if (::poll(fds, 3, -1) < 0 || (fds[2].revents & POLLIN) != 0) {
            break;
        }
        uint8_t buffer[512];
        // POLLHUP is included so that a closed client reads 0 bytes and ends the loop.
        if ((fds[0].revents & (POLLIN | POLLHUP)) != 0) {
            const ssize_t n = ::read(client, buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            std::vector<uint8_t> data;
            std::vector<telnet::Event> events;
            decoder.Feed(buffer, static_cast<size_t>(n), data, events);
            WriteAll(device_, data.data(), data.size());
            for (const telnet::Event& event : events) {
                if (event.kind == telnet::Event::Kind::kNegotiation) {
                    // Everything the client offers or asks for is agreed to.
                    const uint8_t verb = event.verb == telnet::kWill ? telnet::kDo
                                         : event.verb == telnet::kDo ? telnet::kWill
                                                                     : 0;
                    if (verb != 0) {
                        Answer(client, {telnet::kIac, verb, event.option});
                    }
                } else if (event.kind == telnet::Event::Kind::kSubnegotiation &&
                           event.option == kComPortOption) {
                    OnCommand(client, event.payload);
                }
            }
        }
        if ((fds[1].revents & POLLIN) != 0) {
            const ssize_t n = ::read(device_, buffer, sizeof buffer);
            // A device read that returns 0 or fails is ignored, and the loop keeps serving the
            // client.
            if (n > 0) {
                std::vector<uint8_t> out;
                for (ssize_t i = 0; i < n; ++i) {
                    out.push_back(buffer[i]);
                    if (buffer[i] == telnet::kIac) {
                        out.push_back(buffer[i]);
                    }
                }
                Answer(client, out);
            }
        }
    }
    ::close(client);
}

} // namespace ostrel::test
