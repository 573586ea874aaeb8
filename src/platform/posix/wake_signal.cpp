#include "platform/wake_signal.h"

#include "platform/posix/poll_wait.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace ostrel {
using detail::FdOf;

WakeSignal::WakeSignal() : handle_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WakeSignal::~WakeSignal() {
    if (Valid()) {
        ::close(FdOf(handle_));
    }
}

void WakeSignal::Signal() {
    if (!Valid()) {
        return;
    }
    const uint64_t one = 1;
    // Only fails when the counter is near overflow, which leaves the signal set all the same.
    [[maybe_unused]] const ssize_t n = ::write(FdOf(handle_), &one, sizeof one);
}

void WakeSignal::Clear() {
    if (!Valid()) {
        return;
    }
    uint64_t count = 0;
    // Non-blocking: EAGAIN just means nobody had signalled.
    [[maybe_unused]] const ssize_t n = ::read(FdOf(handle_), &count, sizeof count);
}

WaitOutcome WakeSignal::Wait(int timeoutMs) const {
    return detail::PollForInputOrWake(-1, *this, timeoutMs);
}

namespace detail {

WaitOutcome PollForInputOrWake(int fd, const WakeSignal& wake, int timeoutMs) {
    const int wakeFd = wake.Valid() ? FdOf(wake.Native()) : -1;
    pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    int timeout = timeoutMs;
    if (wakeFd < 0 && (timeout < 0 || timeout > WakeSignal::kFallbackTickMs)) {
        timeout = WakeSignal::kFallbackTickMs;
    }
    // A negative descriptor is ignored by poll(), so either entry may stand empty.
    const int n = ::poll(fds, 2, timeout);
    if (n < 0) {
        return errno == EINTR ? WaitOutcome::kTimedOut : WaitOutcome::kFailed;
    }
    if (n == 0) {
        return WaitOutcome::kTimedOut;
    }
    // A hung-up terminal also reports POLLIN, but nothing can be read from it any more.
    if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
        return WaitOutcome::kHangUp;
    }
    if (fds[0].revents & POLLIN) {
        return WaitOutcome::kInput;
    }
    return WaitOutcome::kWoken;
}

} // namespace detail
} // namespace ostrel
