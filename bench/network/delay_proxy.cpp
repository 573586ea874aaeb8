/*
 * Forwards one loopback TCP connection with every chunk held back by a fixed delay. The
 * constructor starts Serve on its own thread. Serve accepts one client and connects to the target,
 * then runs a Read and a Write for each direction; the two halves of a direction meet in a Lane.
 * The destructor shuts every socket down to wake those loops, joins, and only then closes them.
 */
#include "delay_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ostrel::bench {
namespace {

sockaddr_in Loopback(uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

void NoDelay(int fd) {
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

} // namespace

DelayProxy::DelayProxy(uint16_t targetPort, int delayMs) : targetPort_(targetPort), delay_(delayMs) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Port 0 lets the kernel choose a free port; getsockname then reads the chosen one back into
    // addr.
    sockaddr_in addr = Loopback(0);
    socklen_t len = sizeof addr;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener_, 1);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    serving_ = std::thread([this] { Serve(); });
}

DelayProxy::~DelayProxy() {
    // Shutting the sockets down ends every blocked accept, recv and send.
    for (int fd : {listener_, client_, server_}) {
        if (fd >= 0) {
            ::shutdown(fd, SHUT_RDWR);
        }
    }
    serving_.join();
    for (int fd : {listener_, client_, server_}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

void DelayProxy::Serve() {
    client_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client_ < 0) {
        return;
    }
    server_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in target = Loopback(targetPort_);
    if (::connect(server_, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
        return;
    }
    NoDelay(client_);
    NoDelay(server_);
    std::thread upRead([this] { Read(client_, up_); });
    std::thread upWrite([this] { Write(server_, up_); });
    std::thread downRead([this] { Read(server_, down_); });
    Write(client_, down_);
    upRead.join();
    upWrite.join();
    downRead.join();
}

void DelayProxy::Read(int from, Lane& lane) {
    uint8_t buffer[4096];
    for (;;) {
        const ssize_t n = ::recv(from, buffer, sizeof buffer, 0);
        std::lock_guard lock(lane.mutex);
        // Zero means the peer closed, and negative means an error or a shutdown; either way the
        // lane ends and its writer is woken.
        if (n <= 0) {
            lane.ended = true;
            lane.ready.notify_all();
            return;
        }
        lane.chunks.emplace_back(std::chrono::steady_clock::now() + delay_,
                                 std::vector<uint8_t>(buffer, buffer + n));
        lane.ready.notify_all();
    }
}

void DelayProxy::Write(int to, Lane& lane) {
    std::unique_lock lock(lane.mutex);
    for (;;) {
        lane.ready.wait(lock, [&] { return lane.ended || !lane.chunks.empty(); });
        if (lane.chunks.empty()) {
            ::shutdown(to, SHUT_WR);
            return;
        }
        // Every chunk gets the same delay, so due times rise along the deque and the front is
        // always the next one due.
        const auto due = lane.chunks.front().first;
        if (std::chrono::steady_clock::now() < due) {
            lane.ready.wait_until(lock, due);
            continue;
        }
        std::vector<uint8_t> chunk = std::move(lane.chunks.front().second);
        lane.chunks.pop_front();
        // Unlocking for the send lets Read keep stamping new chunks while send blocks, so their
        // due times stay at their arrival plus the delay.
        lock.unlock();
        ::send(to, chunk.data(), chunk.size(), MSG_NOSIGNAL);
        lock.lock();
    }
}

} // namespace ostrel::bench
