/*
 * Relays TCP connections on a loopback port to a Unix socket, so a test can cut a PostgreSQL
 * connection off without closing it. The constructor binds an ephemeral loopback port and starts
 * an acceptor thread; each accepted client gets its own Unix-socket connection and two pump
 * threads, one per direction. Freeze, called directly or by a pump whose read contains the
 * FreezeOn text, stops every pump from moving bytes while every socket stays open, and WaitFrozen
 * lets a test wait for that. The destructor sets stopping_, wakes every poll through the pipe,
 * joins all threads, and only then closes the sockets.
 */
#include "tcp_relay.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <string_view>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace ostrel::test {

TcpRelay::TcpRelay(std::string socketPath) : socketPath_(std::move(socketPath)) {
    if (::pipe(wake_) != 0) {
        return;
    }
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Binding to port 0 lets the kernel choose a free port, which getsockname reads back; on any
    // failure the constructor returns with no acceptor started.
    if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listen_, 16) != 0 ||
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return;
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { Accept(); });
}

TcpRelay::~TcpRelay() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        ended_.notify_all();
    }
    // The wake byte is never read, so the pipe stays readable and every poller, acceptor and pumps
    // alike, returns at once.
    if (wake_[1] >= 0) {
        (void)!::write(wake_[1], "x", 1);
    }
    if (acceptor_.joinable()) {
        acceptor_.join();
    }
    // The acceptor is joined first because it is the only thread adding to pumps_ and fds_; pumps
    // are joined before the descriptors close so none reads a closed or reused one.
    for (auto& pump : pumps_) {
        pump.join();
    }
    for (const int fd : fds_) {
        ::close(fd);
    }
    for (const int fd : {listen_, wake_[0], wake_[1]}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

void TcpRelay::Freeze() {
    std::lock_guard lock(mutex_);
    frozen_ = true;
    ended_.notify_all();
}

// Pumps read trigger_ without the mutex, so it must be set before any connection carries data, as
// the tests do.
void TcpRelay::FreezeOn(const std::string& text) {
    trigger_ = text;
}

bool TcpRelay::WaitFrozen(int ms) {
    std::unique_lock lock(mutex_);
    return ended_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return frozen_.load(); });
}

void TcpRelay::Accept() {
    while (true) {
        pollfd fds[2] = {{listen_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
            return;
        }
        if (stopping_) {
            return;
        }
        if ((fds[0].revents & POLLIN) == 0) {
            continue;
        }
        const int client = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            continue;
        }
        const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The zeroed sockaddr_un and the size minus one keep sun_path terminated; a longer path is
        // cut.
        socketPath_.copy(address.sun_path, sizeof address.sun_path - 1);
        if (server < 0 || ::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(client);
            if (server >= 0) {
                ::close(server);
            }
            continue;
        }
        std::lock_guard lock(mutex_);
        fds_.push_back(client);
        fds_.push_back(server);
        pumps_.emplace_back([this, client, server] { Pump(client, server); });
        pumps_.emplace_back([this, client, server] { Pump(server, client); });
    }
}

void TcpRelay::Pump(int from, int to) {
    char buffer[16384];
    while (true) {
        pollfd fds[2] = {{from, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) {
            return;
        }
        if (stopping_) {
            return;
        }
        if (frozen_) {
            // What came stays unread: nothing passes any more, and nothing is closed.
            std::unique_lock lock(mutex_);
            ended_.wait(lock, [this] { return stopping_.load(); });
            return;
        }
        const ssize_t got = ::read(from, buffer, sizeof buffer);
        // End of stream or a read error half-closes the other side so its peer sees end of input.
        if (got <= 0) {
            ::shutdown(to, SHUT_WR);
            return;
        }
        // A match counts only within one read, and the matching chunk is dropped, never forwarded.
        if (!trigger_.empty() &&
            std::string_view(buffer, static_cast<size_t>(got)).find(trigger_) != std::string_view::npos) {
            Freeze(); // this message is the first to be held back
            continue;
        }
        for (ssize_t sent = 0; sent < got;) {
            const ssize_t n = ::write(to, buffer + sent, static_cast<size_t>(got - sent));
            if (n <= 0) {
                return;
            }
            sent += n;
        }
    }
}

} // namespace ostrel::test
