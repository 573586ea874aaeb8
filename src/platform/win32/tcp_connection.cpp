// TCP on Winsock: a non-blocking socket connected with select() as the time-out, and an event the socket
// signals for reads and closes (WSAEventSelect), so that a wait takes the socket and the wake signals in
// one WaitForMultipleObjects.
#include "platform/tcp_connection.h"

#include "platform/ticks.h"
#include "platform/win32/win32_error.h"
#include "platform/win32/windows_api.h"

// After windows_api.h, so that NOMINMAX holds for the windows.h that winsock2.h includes.
#include <winsock2.h>
#include <ws2tcpip.h>
// mstcpip.h needs winsock2.h first.
#include <algorithm>
#include <cerrno>
#include <mstcpip.h>
#include <mutex>

namespace ostrel {
namespace {

SOCKET SocketOf(NativeHandle handle) {
    return static_cast<SOCKET>(handle);
}

// Turns the native value of the socket's event or a wake signal back into the HANDLE that
// WaitForMultipleObjects and WSAEnumNetworkEvents take.
HANDLE HandleOf(NativeHandle handle) {
    return reinterpret_cast<HANDLE>(handle);
}

// Winsock's codes as errno values, for the codes a user meets; the rest through the generic mapping.
struct SocketCode {
    int wsa;
    int errnoValue;
};
// SocketError keeps the system's text and the generic errno from Win32Error and swaps in only
// these codes, so WSAECONNREFUSED reads as ECONNREFUSED while an unlisted code keeps
// ErrnoFromWin32's answer, which is EIO when that table has none.
constexpr SocketCode kSocketCodes[] = {
    {WSAECONNREFUSED, ECONNREFUSED}, {WSAETIMEDOUT, ETIMEDOUT},         {WSAECONNRESET, ECONNRESET},
    {WSAECONNABORTED, ECONNABORTED}, {WSAEHOSTUNREACH, EHOSTUNREACH},   {WSAENETUNREACH, ENETUNREACH},
    {WSAENETDOWN, ENETDOWN},         {WSAEADDRNOTAVAIL, EADDRNOTAVAIL},
};

// Connect also passes getaddrinfo's return code through here, using only the resulting text.
Error SocketError(int code) {
    Error e = Win32Error(static_cast<unsigned long>(code));
    for (const SocketCode& c : kSocketCodes) {
        if (c.wsa == code) {
            e.code = c.errnoValue;
        }
    }
    return e;
}

Error LastSocketError() {
    return SocketError(::WSAGetLastError());
}

// Winsock starts once per process; a failed start is remembered and returned on every later call
// without another try.
bool StartWinsock() {
    static std::once_flag once;
    static bool started = false;
    std::call_once(once, [] {
        WSADATA data{};
        started = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    });
    return started;
}

// An IPv6 literal goes in brackets so its colons stay apart from the port: "::1" and 23 give
// "[::1]:23", "host" and 23 give "host:23".
std::string Where(const std::string& host, uint16_t port) {
    return (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

// SIO_KEEPALIVE_VALS takes milliseconds, so the idle time and the interval between probes, kept in
// seconds, are multiplied by 1000.
void Tune(SOCKET s) {
    // As on a Unix: failures leave the connection usable, so they are ignored.
    BOOL on = TRUE;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    ::setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, reinterpret_cast<const char*>(&on), sizeof on);
    tcp_keepalive keepalive{};
    keepalive.onoff = 1;
    keepalive.keepalivetime = kKeepaliveIdleS * 1000u;
    keepalive.keepaliveinterval = kKeepaliveIntervalS * 1000u;
    DWORD returned = 0;
    ::WSAIoctl(s, SIO_KEEPALIVE_VALS, &keepalive, sizeof keepalive, nullptr, 0, &returned, nullptr, nullptr);
}

// Waits until s can be written (or failed) within waitMs; true when it can.
bool WaitWritable(SOCKET s, int waitMs) {
    // A refused or failed non-blocking connect shows in the exception set, so both sets are
    // watched and the caller must read SO_ERROR to tell success from failure.
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(s, &writable);
    FD_SET(s, &failed);
    // Splits milliseconds into seconds and microseconds: 2500 ms gives {2, 500000}.
    timeval limit{waitMs / 1000, (waitMs % 1000) * 1000};
    return ::select(0, nullptr, &writable, &failed, &limit) > 0;
}

// Returns 0 and hands the socket over through out on success; otherwise returns the Winsock code,
// closes the socket and leaves out untouched. The socket stays non-blocking afterwards, which
// Receive and Send rely on.
int ConnectOne(const addrinfo& ai, int waitMs, SOCKET& out) {
    SOCKET s = ::socket(ai.ai_family, ai.ai_socktype, ai.ai_protocol);
    if (s == INVALID_SOCKET) {
        return ::WSAGetLastError();
    }
    u_long nonBlocking = 1;
    ::ioctlsocket(s, FIONBIO, &nonBlocking);
    // A non-blocking connect that is still under way reports WSAEWOULDBLOCK; only other codes are
    // real failures.
    if (::connect(s, ai.ai_addr, static_cast<int>(ai.ai_addrlen)) != 0 &&
        ::WSAGetLastError() != WSAEWOULDBLOCK) {
        const int e = ::WSAGetLastError();
        ::closesocket(s);
        return e;
    }
    // No answer within waitMs counts as a time-out, which Connect reports with the requested
    // limit.
    if (!WaitWritable(s, waitMs)) {
        ::closesocket(s);
        return WSAETIMEDOUT;
    }
    // SO_ERROR holds the connect's own outcome, for example a refusal, once select has reported
    // the socket.
    int e = 0;
    int len = sizeof e;
    ::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&e), &len);
    if (e != 0) {
        ::closesocket(s);
        return e;
    }
    out = s;
    return 0;
}

} // namespace

// WSAEventSelect makes the event signal on incoming data and on a close, and it leaves the socket
// non-blocking. When no event can be made, event_ stays kNoHandle and Wait falls back to timed
// polling.
TcpConnection::TcpConnection(NativeHandle socket) : socket_(socket) {
    HANDLE event = ::WSACreateEvent();
    if (event != WSA_INVALID_EVENT) {
        event_ = reinterpret_cast<NativeHandle>(event);
        ::WSAEventSelect(SocketOf(socket_), event, FD_READ | FD_CLOSE);
    }
}

TcpConnection::~TcpConnection() {
    Close();
}

// Tries the resolved addresses in order under one shared deadline and keeps the first that
// connects; the error reported is that of the last address tried.
Result<std::unique_ptr<TcpConnection>> TcpConnection::Connect(const std::string& host, uint16_t port,
                                                              int timeoutMs) {
    if (!StartWinsock()) {
        return Error(ENETDOWN, "cannot connect to " + Where(host, port) + ": Winsock did not start");
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* list = nullptr;
    const std::string service = std::to_string(port);
    if (const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list); rc != 0) {
        return Error(EHOSTUNREACH, "cannot resolve host \"" + host + "\": " + SocketError(rc).text);
    }
    // A negative timeout counts as 0, so the deadline is already reached and the loop stops before
    // any attempt with a time-out.
    const uint64_t deadline = GetTickCount64() + static_cast<uint64_t>(std::max(timeoutMs, 0));
    int lastError = WSAETIMEDOUT;
    SOCKET s = INVALID_SOCKET;
    for (addrinfo* ai = list; ai != nullptr && s == INVALID_SOCKET; ai = ai->ai_next) {
        const uint64_t now = GetTickCount64();
        if (now >= deadline) {
            lastError = WSAETIMEDOUT;
            break;
        }
        // Each address gets all the time left: with 5000 ms, a first address that fails after 3000
        // ms leaves about 2000 ms for the next.
        lastError = ConnectOne(*ai, static_cast<int>(deadline - now), s);
    }
    ::freeaddrinfo(list);
    if (s == INVALID_SOCKET) {
        if (lastError == WSAETIMEDOUT) {
            return Error(ETIMEDOUT, "cannot connect to " + Where(host, port) + ": no answer within " +
                                        std::to_string(timeoutMs) + " ms");
        }
        const Error why = SocketError(lastError);
        return Error(why.code, "cannot connect to " + Where(host, port) + ": " + why.text);
    }
    Tune(s);
    return std::unique_ptr<TcpConnection>(new TcpConnection(static_cast<NativeHandle>(s)));
}

// A return of 0 from recv is the peer's orderly close, reported as ECONNRESET; WSAEWOULDBLOCK
// gives 0 bytes, meaning nothing is waiting yet.
Result<size_t> TcpConnection::Receive(uint8_t* buffer, size_t size) {
    const int n = ::recv(SocketOf(socket_), reinterpret_cast<char*>(buffer), static_cast<int>(size), 0);
    if (n > 0) {
        return static_cast<size_t>(n);
    }
    if (n == 0) {
        return Error(ECONNRESET, "the server closed the connection");
    }
    if (::WSAGetLastError() == WSAEWOULDBLOCK) {
        return size_t{0};
    }
    return LastSocketError();
}

// A failed query reads as nothing queued.
size_t TcpConnection::Pending() const {
    u_long queued = 0;
    if (::ioctlsocket(SocketOf(socket_), FIONREAD, &queued) != 0) {
        return 0;
    }
    return static_cast<size_t>(queued);
}

// Sends until every byte is taken. On WSAEWOULDBLOCK it waits up to stallMs, or less when the
// deadline is nearer (a deadline 300 ms away with stallMs 2000 waits 300); deadlineTick 0 means no
// deadline.
Status TcpConnection::Send(const uint8_t* data, size_t size, uint64_t deadlineTick, int stallMs) {
    size_t done = 0;
    while (done < size) {
        const int n = ::send(SocketOf(socket_), reinterpret_cast<const char*>(data + done),
                             static_cast<int>(size - done), 0);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (::WSAGetLastError() != WSAEWOULDBLOCK) {
            return LastSocketError();
        }
        int waitMs = stallMs;
        if (deadlineTick != 0) {
            const uint64_t now = GetTickCount64();
            if (now >= deadlineTick) {
                return SysErrorFrom(ETIMEDOUT);
            }
            waitMs = static_cast<int>(std::min<uint64_t>(deadlineTick - now, static_cast<uint64_t>(stallMs)));
        }
        if (!WaitWritable(SocketOf(socket_), waitMs)) {
            return SysErrorFrom(ETIMEDOUT);
        }
    }
    return {};
}

// The handles go in the order socket event, wake, extra, so wakeIndex is the first slot that is
// not the socket's event and any lower index means input.
WaitOutcome TcpConnection::Wait(const WakeSignal& wake, const WakeSignal* extra, int timeoutMs) {
    HANDLE handles[3];
    DWORD count = 0;
    if (event_ != kNoHandle) {
        handles[count++] = HandleOf(event_);
    }
    const DWORD wakeIndex = count;
    if (wake.Valid()) {
        handles[count++] = HandleOf(wake.Native());
    }
    if (extra != nullptr && extra->Valid()) {
        handles[count++] = HandleOf(extra->Native());
    }
    int timeout = timeoutMs;
    // Without a wake handle or a socket event nothing would end the wait early, so it is capped at
    // kFallbackTickMs and the caller polls: a timeout of -1 becomes kFallbackTickMs.
    if ((!wake.Valid() || event_ == kNoHandle) && (timeout < 0 || timeout > WakeSignal::kFallbackTickMs)) {
        timeout = WakeSignal::kFallbackTickMs;
    }
    if (count == 0) {
        ::Sleep(static_cast<DWORD>(timeout));
        return WaitOutcome::kTimedOut;
    }
    const DWORD limit = timeout < 0 ? INFINITE : static_cast<DWORD>(timeout);
    const DWORD r = ::WaitForMultipleObjects(count, handles, FALSE, limit);
    if (r == WAIT_TIMEOUT) {
        // Without a socket event, readiness cannot be seen, so a time-out is reported as input and
        // the caller tries a read.
        return event_ == kNoHandle ? WaitOutcome::kInput : WaitOutcome::kTimedOut;
    }
    // WAIT_FAILED and the abandoned results all lie above the signalled range.
    if (r >= WAIT_OBJECT_0 + count) {
        return WaitOutcome::kFailed;
    }
    const DWORD index = r - WAIT_OBJECT_0;
    if (event_ != kNoHandle && index < wakeIndex) {
        // Resets the event; the next read or close sets it again.
        WSANETWORKEVENTS happened{};
        ::WSAEnumNetworkEvents(SocketOf(socket_), HandleOf(event_), &happened);
        return WaitOutcome::kInput;
    }
    return WaitOutcome::kWoken;
}

// Safe to call twice: each handle is set to kNoHandle once it is closed, so the destructor's call
// after an explicit Close does nothing.
void TcpConnection::Close() {
    if (socket_ != kNoHandle) {
        ::closesocket(SocketOf(socket_));
        socket_ = kNoHandle;
    }
    if (event_ != kNoHandle) {
        ::WSACloseEvent(HandleOf(event_));
        event_ = kNoHandle;
    }
}

} // namespace ostrel
