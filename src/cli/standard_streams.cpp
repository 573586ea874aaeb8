/*
 * Reads all of standard input in 64 KiB chunks until a short read, and fails with EFBIG as soon as
 * the total passes limit.
 */
#include "cli/standard_streams.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace ostrel::cli {

bool IsStandardStream(std::string_view path) {
    return path == "-";
}

Result<std::string> ReadStandardInput(size_t limit) {
    std::string text;
    char buffer[65536];
    for (;;) {
        const size_t got = std::fread(buffer, 1, sizeof buffer, stdin);
        text.append(buffer, got);
        if (text.size() > limit) {
            return Error(EFBIG, "standard input holds more than " + std::to_string(limit) + " bytes");
        }
        if (got < sizeof buffer) {
            break;
        }
    }
    if (std::ferror(stdin)) {
        // A stream error may leave errno at zero, in which case EIO is reported.
        const int code = errno != 0 ? errno : EIO;
        return Error(code, std::string("cannot read standard input: ") + std::strerror(code));
    }
    return text;
}

} // namespace ostrel::cli
