// A file that grows at its end by whole records: the results log of a production station and the
// traffic log. Another process appending to the same file waits on Lock, so records never interleave.
#pragma once

#include "base/result.h"
#include "platform/native_handle.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace ostrel {

class AppendFile {
  public:
    AppendFile() = default;
    AppendFile(AppendFile&& other) noexcept;
    AppendFile& operator=(AppendFile&& other) noexcept;
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;
    // Closes the file; an error of that close is lost (call Close to see it).
    ~AppendFile();

    // Opens path for appending, creating it when missing (readable by others, as any log; on Linux the
    // umask applies). Opening never blocks, even on a FIFO. Fails with the system's error (EACCES,
    // ENOENT for a missing folder...), or EINVAL when path is no regular file.
    static Result<AppendFile> Open(const std::string& path);

    // Takes an exclusive lock on the whole file, held until Close; waits while another process holds
    // it. Fails with the system's error.
    Status Lock();
    // Whether path still names the file this handle has open. A file that was replaced meanwhile (a
    // spool rewritten and renamed over while this append waited for the lock) is no longer at its path:
    // what is written to it would be lost. Fails with the system's error.
    Result<bool> IsAt(const std::string& path) const;
    // The file's size in bytes now. Fails with the system's error.
    Result<uint64_t> Size() const;
    // Writes all of text at the end of the file. Fails with the system's error (ENOSPC when the disk
    // is full); what was written before the failure stays (see Truncate).
    Status Append(std::string_view text);
    // Cuts the file back to size bytes (a record written in part). Fails with the system's error.
    Status Truncate(uint64_t size);
    // Waits until what was appended is on the disk. Fails with the system's error.
    Status Sync();
    // Closes the file (the handle is released even when the system reports an error). Fails with the
    // system's error; closing a closed file succeeds.
    Status Close();
    bool IsOpen() const { return handle_ != kNoHandle; }

  private:
    explicit AppendFile(NativeHandle handle) : handle_(handle) {}

    NativeHandle handle_ = kNoHandle;
};

} // namespace ostrel
