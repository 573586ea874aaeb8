// The wake signal as an eventfd: one descriptor that poll() sees readable while the count is not zero.
#include "platform/wake_signal.h"

#include "platform/posix/poll_wait.h" // FdOf

#include <cstdint>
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

} // namespace ostrel
