/*
 * Wraps a descriptor opened for appending to a regular file. Open creates or opens the file and
 * refuses anything else, such as a FIFO or a device. The object owns its handle and passes it on
 * when moved. The remaining calls all act on that one descriptor: an exclusive flock, checking
 * whether a path still names this file, its size, appending whole strings, cutting it back and
 * flushing data to disk. Close gives up the handle once and leaves kNoHandle, so the destructor
 * and move-assignment can call it again with no effect.
 */
#include "platform/append_file.h"

#include "platform/posix/poll_wait.h"
#include "platform/sys_error.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace ostrel {
using detail::FdOf;

namespace {

// A new log is readable by others, as any log a user writes; the umask may take more away.
constexpr mode_t kNewFileMode = 0644;

} // namespace

// The source is left at kNoHandle, so its own Close and destructor no longer touch the moved
// descriptor.
AppendFile::AppendFile(AppendFile&& other) noexcept : handle_(std::exchange(other.handle_, kNoHandle)) {}

AppendFile& AppendFile::operator=(AppendFile&& other) noexcept {
    // Without this check, a self-move would close the handle and then take the closed descriptor
    // straight back.
    if (this != &other) {
        (void)Close(); // the file given up here was the caller's to close and check
        handle_ = std::exchange(other.handle_, kNoHandle);
    }
    return *this;
}

AppendFile::~AppendFile() {
    (void)Close(); // a caller that cares closes first and checks
}

Result<AppendFile> AppendFile::Open(const std::string& path) {
    // O_NONBLOCK keeps a FIFO from blocking the open; it changes nothing for a regular file.
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, kNewFileMode);
    if (fd < 0) {
        return LastSysError();
    }
    // The descriptor is wrapped before fstat, so each early return below closes it through the
    // destructor.
    AppendFile file(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return LastSysError();
    }
    // A FIFO, terminal or directory is refused with EINVAL, and `file` closes the descriptor on
    // the way out.
    if (!S_ISREG(info.st_mode)) {
        return Error{EINVAL, "not a regular file"};
    }
    return file;
}

Status AppendFile::Lock() {
    // Blocks until no other open file holds the lock; a signal interrupting the wait just retries.
    while (::flock(FdOf(handle_), LOCK_EX) != 0) {
        if (errno != EINTR) {
            return LastSysError();
        }
    }
    return {};
}

Result<bool> AppendFile::IsAt(const std::string& path) const {
    struct stat open {};
    if (::fstat(FdOf(handle_), &open) != 0) {
        return LastSysError();
    }
    struct stat named {};
    if (::stat(path.c_str(), &named) != 0) {
        // A path that no longer exists cannot name this open file, so the answer is false rather
        // than an error.
        if (errno == ENOENT) {
            return false;
        }
        return LastSysError();
    }
    // Equal device and inode means the path still names this file; if the path was renamed away
    // and recreated, the inodes differ.
    return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

Result<uint64_t> AppendFile::Size() const {
    struct stat info {};
    if (::fstat(FdOf(handle_), &info) != 0) {
        return LastSysError();
    }
    return static_cast<uint64_t>(info.st_size);
}

Status AppendFile::Append(std::string_view text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(FdOf(handle_), text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return LastSysError();
        }
        // A zero-byte write for a non-empty request would loop forever, so it is reported as a
        // full disk.
        if (n == 0) {
            return SysErrorFrom(ENOSPC);
        }
        // Partial writes resume where they stopped: for 10 bytes where write returns 4, the next
        // call sends the remaining 6 from offset 4.
        done += static_cast<size_t>(n);
    }
    return {};
}

Status AppendFile::Truncate(uint64_t size) {
    // O_APPEND still sends later writes to the new end after the cut.
    if (::ftruncate(FdOf(handle_), static_cast<off_t>(size)) != 0) {
        return LastSysError();
    }
    return {};
}

Status AppendFile::Sync() {
    if (::fdatasync(FdOf(handle_)) != 0) {
        return LastSysError();
    }
    return {};
}

Status AppendFile::Close() {
    if (!IsOpen()) {
        return {};
    }
    const int fd = FdOf(std::exchange(handle_, kNoHandle));
    // handle_ is already cleared, so an EINTR close is taken as done and the descriptor is never
    // closed twice.
    if (::close(fd) != 0 && errno != EINTR) {
        return LastSysError();
    }
    return {};
}

} // namespace ostrel
