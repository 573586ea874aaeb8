// Whole-file reads within a size limit, and replacing a file so that no reader ever sees half of it.
#pragma once

#include "base/result.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace ostrel {

// The bytes of the regular file at path (a symbolic link is followed), as they are.
// Fails with: code ENOENT when the file does not exist (so callers can tell "absent" from "unreadable");
// EISDIR for a directory; EINVAL for anything else that is not a regular file (a FIFO, a device);
// EFBIG when the file holds more than maxBytes; the errno of open or read otherwise (EACCES, EIO...).
// The error text says why, without the path: callers name the file.
Result<std::string> ReadWholeFile(const std::string& path, size_t maxBytes);

// Replaces the file at path with content: written to a temporary file beside the target, flushed to the
// disk, then renamed over the target, so the target holds either its old or its new bytes. A symbolic
// link is followed to its final target and the link stays; an existing target keeps its permission bits;
// a new file gets the permissions the umask leaves of 0666.
// Fails with EACCES when the target exists but is read-only (no write permission bit, or none for us),
// EFBIG when content exceeds the process's file size limit, else the errno of the step that failed (the
// target is then untouched and no temporary is left).
Status WriteFileAtomic(const std::string& path, std::string_view content);

// Creates an empty file at path, only when nothing is there yet (the check and the creation are one step
// of the system's, so two processes or threads never both get the same name). Fails with EEXIST when
// something is there, else the system's error (ENOENT for a missing folder, EACCES...).
Status CreateNewFile(const std::string& path);

// Whether this process may create files in the folder at path. Fails with the system's error (EACCES
// when it may not, ENOENT when there is no such folder).
Status CheckWritableFolder(const std::string& path);

} // namespace ostrel
