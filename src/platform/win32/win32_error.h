// Windows system error codes as the platform layer reports them: every failure keeps an errno value as
// its code (callers compare ENOENT, EBUSY, EIO, ETIMEDOUT... on both systems) and the system's own text.
// Included only by the Windows backend's sources.
#pragma once

#include "base/result.h"

namespace ostrel {

// The errno value that stands for a GetLastError() code: missing file or path ENOENT, access denied
// EACCES, sharing or lock violation EBUSY, time-outs ETIMEDOUT, a device that failed or has gone EIO,
// a full disk ENOSPC, a bad parameter EINVAL, and so on; EIO for a code with no closer match; 0 for 0.
// Never fails.
int ErrnoFromWin32(unsigned long code);

// The error for a GetLastError() code: {ErrnoFromWin32(code), the system's text for code without its
// trailing line break}; an empty Error for 0. Never fails: a code the system has no text for reads
// "Windows error N".
Error Win32Error(unsigned long code);

} // namespace ostrel
