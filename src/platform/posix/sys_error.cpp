/*
 * Turns errno codes into Error values carrying strerror text; zero gives an empty Error.
 */
#include "platform/sys_error.h"

#include <cerrno>
#include <cstring>

namespace ostrel {

Error SysErrorFrom(int code) {
    if (code == 0) {
        return {};
    }
    return {code, std::strerror(code)};
}

Error LastSysError() {
    return SysErrorFrom(errno);
}

} // namespace ostrel
