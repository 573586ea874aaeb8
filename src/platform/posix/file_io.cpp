#include "platform/file_io.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrel {

namespace {

// As many links as the kernel follows in one path lookup before it gives up with ELOOP.
constexpr int kMaxLinkHops = 40;
// Temporary names tried before a write gives up (they only clash with leftovers of crashed runs).
constexpr int kTempNameAttempts = 100;
constexpr size_t kReadChunk = 64 * 1024;

Error ErrnoError(int code) {
    return {code, std::strerror(code)};
}

// Closes a descriptor when it leaves scope.
class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Closes now and reports the outcome (a delayed write error can surface here).
    int Close() {
        const int rc = ::close(fd_);
        fd_ = -1;
        return rc;
    }

  private:
    int fd_;
};

std::string DirectoryOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The path a chain of symbolic links ends at (path itself when it is no link or does not exist yet).
Result<std::string> FollowLinks(std::string path) {
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            return path;
        }
        char target[PATH_MAX];
        const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
        if (n < 0) {
            return ErrnoError(errno);
        }
        std::string next(target, static_cast<size_t>(n));
        path = next.front() == '/' ? next : DirectoryOf(path) + "/" + next;
    }
    return ErrnoError(ELOOP);
}

bool WriteAll(int fd, std::string_view content) {
    while (!content.empty()) {
        const ssize_t n = ::write(fd, content.data(), content.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (n == 0) {
                errno = EIO;
            }
            return false;
        }
        content.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

} // namespace

Result<std::string> ReadWholeFile(const std::string& path, size_t maxBytes) {
    // O_NONBLOCK so that opening a FIFO cannot hang; it changes nothing for a regular file.
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() < 0) {
        return ErrnoError(errno);
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        return ErrnoError(errno);
    }
    if (S_ISDIR(st.st_mode)) {
        return ErrnoError(EISDIR);
    }
    if (!S_ISREG(st.st_mode)) {
        return Error{EINVAL, "Not a regular file"};
    }
    const std::string tooLarge = "File too large (more than " + std::to_string(maxBytes) + " bytes)";
    if (static_cast<unsigned long long>(st.st_size) > maxBytes) {
        return Error{EFBIG, tooLarge};
    }
    std::string content;
    content.reserve(static_cast<size_t>(st.st_size));
    char buffer[kReadChunk];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return ErrnoError(errno);
        }
        if (n == 0) {
            return content;
        }
        // The file may grow while it is read.
        if (static_cast<size_t>(n) > maxBytes - content.size()) {
            return Error{EFBIG, tooLarge};
        }
        content.append(buffer, static_cast<size_t>(n));
    }
}

Status WriteFileAtomic(const std::string& path, std::string_view content) {
    auto target = FollowLinks(path);
    if (!target) {
        return target.error();
    }
    struct stat st {};
    const bool exists = ::stat(target->c_str(), &st) == 0;
    if (!exists && errno != ENOENT) {
        return ErrnoError(errno);
    }
    if (exists && !S_ISREG(st.st_mode)) {
        return S_ISDIR(st.st_mode) ? ErrnoError(EISDIR) : Error{EINVAL, "Not a regular file"};
    }
    // A file its owner made read-only is meant to stay as it is, also for root (the rename below would
    // replace it as long as the directory is writable).
    if (exists &&
        ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(target->c_str(), W_OK) != 0)) {
        return Error{EACCES, "The file is read-only"};
    }
    // Above the process's file size limit the write would end the process (SIGXFSZ); refuse it first.
    struct rlimit sizeLimit {};
    if (::getrlimit(RLIMIT_FSIZE, &sizeLimit) == 0 && sizeLimit.rlim_cur != RLIM_INFINITY &&
        content.size() > sizeLimit.rlim_cur) {
        return ErrnoError(EFBIG);
    }

    // A name beside the target, so the rename stays on one file system; pid and counter keep
    // concurrent writers apart.
    static std::atomic<unsigned> counter{0};
    const std::string dir = DirectoryOf(*target);
    const std::string base =
        target->substr(target->rfind('/') == std::string::npos ? 0 : target->rfind('/') + 1);
    std::string temp;
    int rawFd = -1;
    for (int attempt = 0; attempt < kTempNameAttempts && rawFd < 0; ++attempt) {
        temp = dir + "/." + base + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        rawFd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (rawFd < 0 && errno != EEXIST) {
            return ErrnoError(errno);
        }
    }
    if (rawFd < 0) {
        return ErrnoError(EEXIST);
    }
    Fd fd(rawFd);
    auto fail = [&temp](int code) -> Status {
        ::unlink(temp.c_str());
        return ErrnoError(code);
    };
    if (exists && ::fchmod(fd.get(), st.st_mode & 07777) != 0) {
        return fail(errno);
    }
    if (!WriteAll(fd.get(), content) || ::fsync(fd.get()) != 0 || fd.Close() != 0) {
        return fail(errno);
    }
    if (::rename(temp.c_str(), target->c_str()) != 0) {
        return fail(errno);
    }
    // Make the rename itself durable; the new content is in place whether or not this succeeds.
    Fd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dirFd.get() >= 0) {
        ::fsync(dirFd.get());
    }
    return {};
}

Status CreateNewFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        return ErrnoError(errno);
    }
    ::close(fd);
    return {};
}

Status CheckWritableFolder(const std::string& path) {
    if (::access(path.c_str(), W_OK | X_OK) != 0) {
        return ErrnoError(errno);
    }
    return {};
}

} // namespace ostrel
