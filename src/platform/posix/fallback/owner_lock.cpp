// Owner locks through flock(), which every Unix has and which also belongs to the open file. flock()
// cannot test a lock without taking it, so a look takes a shared lock for an instant: a claim made in
// that instant is refused as busy, as if the name were held, and the claimer tries again.
#include "platform/posix/owner_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace ostrel::detail {

int TryLockOwnerFile(int fd) {
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EINTR) {
            return errno;
        }
    }
    return 0;
}

bool OwnerFileLocked(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        return false;
    }
    int rc = 0;
    while ((rc = ::flock(fd, LOCK_SH | LOCK_NB)) != 0 && errno == EINTR) {
    }
    const bool held = rc != 0 && errno == EWOULDBLOCK;
    ::close(fd); // also drops the shared lock, if it was taken
    return held;
}

} // namespace ostrel::detail
