#include "platform/standard_stream_write.h"

#include "platform/sys_error.h"

#include <cerrno>
#include <cstdio>

namespace ostrel {

// The console and pipes on Windows are written through the C runtime; a stop there ends the program's
// waits, not a write in progress.
Status WriteStandardStream(int stream, const char* data, size_t size, const WakeSignal&) {
    std::FILE* file = stream == kStandardError ? stderr : stdout;
    errno = 0;
    if (std::fwrite(data, 1, size, file) != size || std::fflush(file) != 0) {
        const int code = errno != 0 ? errno : EIO;
        std::clearerr(file);
        return SysErrorFrom(code);
    }
    return {};
}

Status CheckStandardStreamWritable(int stream) {
    // The C runtime keeps a closed stream's failure for the write that tries it: flushing nothing
    // reports a stream already known to fail.
    std::FILE* file = stream == kStandardError ? stderr : stdout;
    if (std::ferror(file) != 0) {
        return SysErrorFrom(EIO);
    }
    return {};
}

} // namespace ostrel
