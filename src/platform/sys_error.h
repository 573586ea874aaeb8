// The one place that turns an errno into our error: the code and the system's own text.
#pragma once

#include <string>

namespace ostrel {

struct SysError {
    int code = 0;     // errno, or 0 for none
    std::string text; // strerror(code), or a text of ours for conditions errno does not name

    explicit operator bool() const { return code != 0; }
};

// The error for errno as it stands now.
SysError LastSysError();
// The error for a given errno value.
SysError SysErrorFrom(int code);

} // namespace ostrel
