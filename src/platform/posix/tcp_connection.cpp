// TCP on BSD sockets: a non-blocking socket, connected with poll() as the time-out.
#include "platform/tcp_connection.h"

#include "platform/posix/poll_wait.h"
#include "platform/ticks.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ostrel {
using detail::FdOf;
namespace {

// Brackets an address that contains a colon, so that the port stays apart from it; for example,
// host "::1" with port 502 gives "[::1]:502".
std::string Where(const std::string& host, uint16_t port) {
    return (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

void SetOption(int fd, int level, int name, int value) {
    // Options the system lacks or refuses leave the connection usable: a missing bound is no reason to
    // refuse the connection, so failures are ignored.
    ::setsockopt(fd, level, name, &value, sizeof value);
}

// TCP_NODELAY sends small writes at once instead of batching them. Keepalive probes and the
// unacknowledged-data limit end a connection to a peer that stopped answering. SO_NOSIGPIPE, where
// it exists, covers systems without MSG_NOSIGNAL.
void Tune(int fd) {
    SetOption(fd, IPPROTO_TCP, TCP_NODELAY, 1);
    SetOption(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
#ifdef TCP_KEEPIDLE
    SetOption(fd, IPPROTO_TCP, TCP_KEEPIDLE, kKeepaliveIdleS);
#endif
#ifdef TCP_KEEPINTVL
    SetOption(fd, IPPROTO_TCP, TCP_KEEPINTVL, kKeepaliveIntervalS);
#endif
#ifdef TCP_KEEPCNT
    SetOption(fd, IPPROTO_TCP, TCP_KEEPCNT, kKeepaliveProbes);
#endif
#ifdef TCP_USER_TIMEOUT
    SetOption(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, static_cast<int>(kUnacknowledgedLimitMs));
#endif
#ifdef SO_NOSIGPIPE
    SetOption(fd, SOL_SOCKET, SO_NOSIGPIPE, 1);
#endif
}

#ifdef MSG_NOSIGNAL
constexpr int kSendFlags = MSG_NOSIGNAL; // a closed peer is an error, not a signal that ends the program
#else
constexpr int kSendFlags = 0;
#endif

// One attempt on one address; the socket or the errno of the attempt (ETIMEDOUT when waitMs passed).
int ConnectOne(const addrinfo& ai, int waitMs, int& fdOut) {
    const int fd = ::socket(ai.ai_family, ai.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai.ai_protocol);
    if (fd < 0) {
        return errno;
    }
    if (::connect(fd, ai.ai_addr, ai.ai_addrlen) != 0 && errno != EINPROGRESS) {
        const int e = errno;
        ::close(fd);
        return e;
    }
    pollfd p{fd, POLLOUT, 0};
    int n = 0;
    do {
        n = ::poll(&p, 1, waitMs);
    } while (n < 0 && errno == EINTR);
    int e = 0;
    if (n == 0) {
        e = ETIMEDOUT;
    } else if (n < 0) {
        e = errno;
    } else {
        socklen_t len = sizeof e;
        // Once the socket polls writable, SO_ERROR holds the connect's own result: 0 means
        // connected.
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &e, &len) != 0) {
            e = errno;
        }
    }
    if (e != 0) {
        ::close(fd);
        return e;
    }
    fdOut = fd;
    return 0;
}

} // namespace

TcpConnection::TcpConnection(NativeHandle socket) : socket_(socket) {}

TcpConnection::~TcpConnection() {
    Close();
}

// Resolves host, then tries each address in order until one connects, all within one shared
// deadline. For example, with 3000 ms, if the first address takes 2000 ms to fail, the second gets
// the remaining 1000 ms. AI_NUMERICSERV takes the port as a number, and AI_ADDRCONFIG keeps to
// address families configured locally.
Result<std::unique_ptr<TcpConnection>> TcpConnection::Connect(const std::string& host, uint16_t port,
                                                              int timeoutMs) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | AI_ADDRCONFIG;
    addrinfo* list = nullptr;
    const std::string service = std::to_string(port);
    if (const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list); rc != 0) {
        // With EAI_SYSTEM the reason is in errno rather than in the resolver's code.
        const std::string reason = rc == EAI_SYSTEM ? SysErrorFrom(errno).text : ::gai_strerror(rc);
        return Error(EHOSTUNREACH, "cannot resolve host \"" + host + "\": " + reason);
    }
    // A negative timeout counts as 0, which puts the deadline at the start, so no address is tried
    // and the result is ETIMEDOUT.
    const uint64_t deadline = GetTickCount64() + static_cast<uint64_t>(std::max(timeoutMs, 0));
    int lastError = ETIMEDOUT;
    int fd = -1;
    for (addrinfo* ai = list; ai != nullptr && fd < 0; ai = ai->ai_next) {
        const uint64_t now = GetTickCount64();
        if (now >= deadline) {
            lastError = ETIMEDOUT;
            break;
        }
        // Only the last attempt's error survives, so the failure reported is that of the last
        // address tried.
        lastError = ConnectOne(*ai, static_cast<int>(deadline - now), fd);
    }
    ::freeaddrinfo(list);
    if (fd < 0) {
        if (lastError == ETIMEDOUT) {
            return Error(ETIMEDOUT, "cannot connect to " + Where(host, port) + ": no answer within " +
                                        std::to_string(timeoutMs) + " ms");
        }
        return Error(lastError,
                     "cannot connect to " + Where(host, port) + ": " + SysErrorFrom(lastError).text);
    }
    Tune(fd);
    return std::unique_ptr<TcpConnection>(new TcpConnection(fd));
}

// recv returning 0 means the peer closed, which is reported as an error. A returned 0 means only
// that nothing is waiting on the non-blocking socket.
Result<size_t> TcpConnection::Receive(uint8_t* buffer, size_t size) {
    for (;;) {
        const ssize_t n = ::recv(FdOf(socket_), buffer, size, 0);
        if (n > 0) {
            return static_cast<size_t>(n);
        }
        if (n == 0) {
            return Error(ECONNRESET, "the server closed the connection");
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return size_t{0};
        }
        return LastSysError();
    }
}

// When FIONREAD fails, the result is 0.
size_t TcpConnection::Pending() const {
    int queued = 0;
    if (::ioctl(FdOf(socket_), FIONREAD, &queued) != 0 || queued < 0) {
        return 0;
    }
    return static_cast<size_t>(queued);
}

// Works like the serial Write but with a caller-chosen stall limit. kSendFlags makes a closed peer
// fail with an error instead of raising SIGPIPE. A deadlineTick of 0 means each stall may last up
// to stallMs.
Status TcpConnection::Send(const uint8_t* data, size_t size, uint64_t deadlineTick, int stallMs) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::send(FdOf(socket_), data + done, size - done, kSendFlags);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            return LastSysError();
        }
        int waitMs = stallMs;
        if (deadlineTick != 0) {
            const uint64_t now = GetTickCount64();
            if (now >= deadlineTick) {
                return SysErrorFrom(ETIMEDOUT);
            }
            waitMs = static_cast<int>(std::min<uint64_t>(deadlineTick - now, static_cast<uint64_t>(stallMs)));
        }
        pollfd p{FdOf(socket_), POLLOUT, 0};
        const int ready = ::poll(&p, 1, waitMs);
        if (ready == 0) {
            return SysErrorFrom(ETIMEDOUT);
        }
        if (ready < 0 && errno != EINTR) {
            return LastSysError();
        }
    }
    return {};
}

// Waits on the socket and on up to two wake signals; poll ignores the negative descriptors of the
// missing ones. Without a wake descriptor, the wait is capped at kFallbackTickMs so that the
// caller can look again; for example, timeoutMs -1 becomes kFallbackTickMs. An interrupted poll
// reports kTimedOut so that the caller loops.
WaitOutcome TcpConnection::Wait(const WakeSignal& wake, const WakeSignal* extra, int timeoutMs) {
    const int wakeFd = wake.Valid() ? FdOf(wake.Native()) : -1;
    const int extraFd = extra != nullptr && extra->Valid() ? FdOf(extra->Native()) : -1;
    pollfd fds[3] = {{FdOf(socket_), POLLIN, 0}, {wakeFd, POLLIN, 0}, {extraFd, POLLIN, 0}};
    int timeout = timeoutMs;
    if (wakeFd < 0 && (timeout < 0 || timeout > WakeSignal::kFallbackTickMs)) {
        timeout = WakeSignal::kFallbackTickMs;
    }
    const int n = ::poll(fds, 3, timeout);
    if (n < 0) {
        return errno == EINTR ? WaitOutcome::kTimedOut : WaitOutcome::kFailed;
    }
    if (n == 0) {
        return WaitOutcome::kTimedOut;
    }
    // The end of the stream and a failed connection show here too: the next Receive reports them with
    // their reason.
    if (fds[0].revents != 0) {
        return WaitOutcome::kInput;
    }
    return WaitOutcome::kWoken;
}

// Clears socket_ after closing it, so further calls and the destructor do nothing.
void TcpConnection::Close() {
    if (socket_ != kNoHandle) {
        ::close(FdOf(socket_));
        socket_ = kNoHandle;
    }
}

} // namespace ostrel
