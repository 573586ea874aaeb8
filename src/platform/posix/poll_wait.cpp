#include "platform/posix/poll_wait.h"

#include <cerrno>
#include <poll.h>

namespace ostrel {

// The same for every Unix wake signal: Native() is the descriptor that poll() sees readable while set.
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
