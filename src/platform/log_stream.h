// Opening the traffic log a user names with --log: it may be a regular file, or a device such as
// /dev/full, but never a FIFO whose reader is missing or slow, on which an ordinary open() or write()
// would wait for ever before the reader is even touched.
#pragma once

#include "base/result.h"

#include <cstdio>
#include <string>

namespace ostrel {

// Opens path for appending as a stdio stream, creating a missing file. Never blocks: a FIFO without a
// reader fails (ENXIO, "no reader on the FIFO"), and on a FIFO with one a write that would wait fails
// instead (EAGAIN). A folder fails with EISDIR. Fails with the system's error otherwise.
Result<std::FILE*> OpenLogStream(const std::string& path);

} // namespace ostrel
