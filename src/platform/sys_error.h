// The one place that turns an errno into our error: the code and the system's own text.
#pragma once

#include "base/result.h"

namespace ostrel {

// The former name of Error, kept while callers move over to Error.
using SysError = Error;

// The error for errno as it stands now. Never fails.
Error LastSysError();
// The error for a given errno value: {code, strerror(code)}, or an empty Error for 0. Never fails.
Error SysErrorFrom(int code);

} // namespace ostrel
