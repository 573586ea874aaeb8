/*
 * Writes to a standard stream in pieces of at most PIPE_BUF, waiting for the stream to be
 * writable, while a stop signal can end a wait on a reader that takes nothing. Also checks up
 * front that a stream is open for writing.
 */
#include "platform/standard_stream_write.h"

#include "platform/posix/poll_wait.h"
#include "platform/sys_error.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <poll.h>
#include <unistd.h>

namespace ostrel {

Status WriteStandardStream(int stream, const char* data, size_t size, const WakeSignal& stop) {
    const int wakeFd = stop.Valid() ? detail::FdOf(stop.Native()) : -1;
    while (size > 0) {
        pollfd fds[2] = {{stream, POLLOUT, 0}, {wakeFd, POLLIN, 0}};
        // poll ignores a negative descriptor, so without a wake descriptor the loop simply polls
        // again every kFallbackTickMs.
        const int n = ::poll(fds, 2, wakeFd < 0 ? WakeSignal::kFallbackTickMs : -1);
        if (n < 0 && errno != EINTR) {
            return SysErrorFrom(errno);
        }
        const short ready = n > 0 ? fds[0].revents : 0;
        if (ready & POLLNVAL) {
            return SysErrorFrom(EBADF);
        }
        // POLLERR and POLLHUP go on to the write, so that the error is reported with its errno.
        if ((ready & (POLLOUT | POLLERR | POLLHUP)) == 0) {
            // The stop acts only while the stream cannot be written: a stream that still takes
            // data is written in full even after the stop.
            if (n > 0 && (fds[1].revents & POLLIN) != 0) {
                return Error(ECANCELED, "the reader of the output took nothing more after the stop");
            }
            continue;
        }
        // At most PIPE_BUF at a time: a pipe that polls writable takes that much without blocking.
        const ssize_t written = ::write(stream, data, std::min<size_t>(size, PIPE_BUF));
        if (written < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                continue;
            }
            return SysErrorFrom(errno);
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return {};
}

Status CheckStandardStreamWritable(int stream) {
    // A write of nothing still checks that the descriptor is open for writing.
    if (::write(stream, "", 0) < 0) {
        return SysErrorFrom(errno);
    }
    pollfd fd{stream, POLLOUT, 0};
    // An error on the stream reports EPIPE, and a descriptor that is not open reports EBADF.
    if (::poll(&fd, 1, 0) > 0 && (fd.revents & (POLLERR | POLLNVAL)) != 0) {
        return SysErrorFrom((fd.revents & POLLNVAL) != 0 ? EBADF : EPIPE);
    }
    return {};
}

} // namespace ostrel
