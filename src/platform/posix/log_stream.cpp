#include "platform/log_stream.h"

#include "platform/sys_error.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrel {

namespace {

// A new log is readable by others, as any log a user writes; the umask may take more away.
constexpr mode_t kNewLogMode = 0644;

} // namespace

Result<std::FILE*> OpenLogStream(const std::string& path) {
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, kNewLogMode);
    if (fd < 0) {
        const int code = errno;
        if (code == ENXIO) {
            return Error{ENXIO, "no reader on the FIFO"};
        }
        return SysErrorFrom(code);
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int code = errno;
        ::close(fd);
        return SysErrorFrom(code);
    }
    if (S_ISDIR(info.st_mode)) {
        ::close(fd);
        return SysErrorFrom(EISDIR);
    }
    if (S_ISREG(info.st_mode)) {
        // A file never waits; the flag is dropped so the stream behaves as any other.
        ::fcntl(fd, F_SETFL, O_WRONLY | O_APPEND);
    }
    std::FILE* file = ::fdopen(fd, "a");
    if (file == nullptr) {
        const int code = errno;
        ::close(fd);
        return SysErrorFrom(code);
    }
    return file;
}

} // namespace ostrel
