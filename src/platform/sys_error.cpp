/*
 * Builds an Error from an errno value with strerror's text; zero yields an empty Error.
 */
#include "platform/sys_error.h"

#include <cerrno>
#include <cstring>

namespace ostrel {

SysError SysErrorFrom(int code) {
    if (code == 0) {
        return {};
    }
    return {code, std::strerror(code)};
}

SysError LastSysError() { return SysErrorFrom(errno); }

} // namespace ostrel
