#include "platform/log_stream.h"

#include "platform/sys_error.h"

#include <cerrno>

namespace ostrel {

// Windows has no FIFOs an open could wait on: the C runtime's append mode serves.
Result<std::FILE*> OpenLogStream(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "a");
    if (file == nullptr) {
        return SysErrorFrom(errno);
    }
    return file;
}

} // namespace ostrel
