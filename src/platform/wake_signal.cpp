#include "platform/wake_signal.h"

#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace ostrel {

WakeSignal::WakeSignal() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WakeSignal::~WakeSignal() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

void WakeSignal::Signal() {
    if (fd_ < 0) {
        return;
    }
    const uint64_t one = 1;
    // Only fails when the counter is near overflow, which leaves the signal set all the same.
    [[maybe_unused]] const ssize_t n = ::write(fd_, &one, sizeof one);
}

void WakeSignal::Clear() {
    if (fd_ < 0) {
        return;
    }
    uint64_t count = 0;
    // Non-blocking: EAGAIN just means nobody had signalled.
    [[maybe_unused]] const ssize_t n = ::read(fd_, &count, sizeof count);
}

WaitOutcome WakeSignal::WaitForInputOrWake(int fd, int timeoutMs) const {
    pollfd fds[2] = {{fd, POLLIN, 0}, {fd_, POLLIN, 0}};
    int timeout = timeoutMs;
    if (fd_ < 0 && (timeout < 0 || timeout > kFallbackTickMs)) {
        timeout = kFallbackTickMs;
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

} // namespace ostrel
