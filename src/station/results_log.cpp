#include "station/results_log.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrel {
namespace {

Error SystemError(int code, const std::string& what) {
    return Error{code, what + ": " + std::strerror(code)};
}

// Closes the descriptor on every way out.
struct FileGuard {
    int fd;
    ~FileGuard() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

} // namespace

Status AppendRecord(const std::string& path, ResultsFormat format, const StationRecord& record) {
    FileGuard file{::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644)};
    if (file.fd < 0) {
        return SystemError(errno, "cannot open the results log");
    }
    // Held until close: another station's append waits, so the header goes in once.
    while (::flock(file.fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            return SystemError(errno, "cannot lock the results log");
        }
    }
    struct stat st {};
    if (::fstat(file.fd, &st) != 0) {
        return SystemError(errno, "cannot read the results log's size");
    }
    if (!S_ISREG(st.st_mode)) {
        return Error{EINVAL, "the results log is no regular file"};
    }
    std::string text;
    if (format == ResultsFormat::Csv) {
        text = st.st_size == 0 ? ResultsCsvHeader() + ResultsCsvRow(record) : ResultsCsvRow(record);
    } else {
        text = ResultsJsonLine(record);
    }
    ssize_t written = -1;
    do {
        written = ::write(file.fd, text.data(), text.size());
    } while (written < 0 && errno == EINTR);
    if (written < 0) {
        return SystemError(errno, "cannot write the results log");
    }
    if (static_cast<size_t>(written) != text.size()) {
        // Half a record would spoil the line after it: take it back.
        if (::ftruncate(file.fd, st.st_size) != 0) {
            return SystemError(ENOSPC, "the results log holds a cut record");
        }
        return SystemError(ENOSPC, "cannot write the results log");
    }
    if (::fdatasync(file.fd) != 0) {
        return SystemError(errno, "cannot flush the results log");
    }
    return {};
}

} // namespace ostrel
