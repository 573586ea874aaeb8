// The wake signal on a pipe, for a Unix without eventfd: Signal writes a byte, the read end is readable
// while a byte is in it, Clear reads them all. Both ends are non-blocking: a full pipe is a set signal
// already, and an empty one is a clear one.
#include "platform/wake_signal.h"

#include "platform/posix/poll_wait.h" // FdOf

#include <array>
#include <fcntl.h>
#include <unistd.h>

namespace ostrel {
using detail::FdOf;
namespace {

// Bytes taken per read when Clear empties the pipe.
constexpr size_t kClearChunk = 64;

bool MakeNonBlockingCloseOnExec(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0 &&
           ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0;
}

} // namespace

WakeSignal::WakeSignal() {
    int ends[2] = {-1, -1};
    if (::pipe(ends) != 0) {
        return; // not Valid(): waits fall back to their periodic tick
    }
    if (!MakeNonBlockingCloseOnExec(ends[0]) || !MakeNonBlockingCloseOnExec(ends[1])) {
        ::close(ends[0]);
        ::close(ends[1]);
        return;
    }
    handle_ = ends[0];
    signalEnd_ = ends[1];
}

WakeSignal::~WakeSignal() {
    if (Valid()) {
        ::close(FdOf(handle_));
        ::close(FdOf(signalEnd_));
    }
}

void WakeSignal::Signal() {
    if (!Valid()) {
        return;
    }
    const char byte = 1;
    // Fails only when the pipe is full, which leaves the signal set all the same.
    [[maybe_unused]] const ssize_t n = ::write(FdOf(signalEnd_), &byte, 1);
}

void WakeSignal::Clear() {
    if (!Valid()) {
        return;
    }
    std::array<char, kClearChunk> bytes{};
    // Non-blocking: ends with EAGAIN once the pipe is empty.
    while (::read(FdOf(handle_), bytes.data(), bytes.size()) > 0) {
    }
}

} // namespace ostrel
