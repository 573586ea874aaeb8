#include "platform/append_file.h"

#include "platform/sys_error.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/win32_error.h"
#include "platform/win32/windows_api.h"

#include <cerrno>
#include <utility>

namespace ostrel {

namespace {

// The whole file, including what is appended later: the lock's range reaches past any end of file.
constexpr DWORD kWholeFileLow = MAXDWORD;
constexpr DWORD kWholeFileHigh = MAXDWORD;
// The largest piece handed to one WriteFile (its count is 32 bits).
constexpr size_t kWriteChunk = 1024 * 1024;
// The offset that makes a write land at the file's end whatever the file pointer says, as an open for
// appending does; our handle may also cut the file back (Truncate), so it is opened for writing.
constexpr DWORD kWriteToEnd = MAXDWORD;

HANDLE HandleOf(NativeHandle handle) {
    return reinterpret_cast<HANDLE>(handle);
}

Error LastError() {
    return Win32Error(::GetLastError());
}

} // namespace

AppendFile::AppendFile(AppendFile&& other) noexcept : handle_(std::exchange(other.handle_, kNoHandle)) {}

AppendFile& AppendFile::operator=(AppendFile&& other) noexcept {
    if (this != &other) {
        (void)Close(); // the file given up here was the caller's to close and check
        handle_ = std::exchange(other.handle_, kNoHandle);
    }
    return *this;
}

AppendFile::~AppendFile() {
    (void)Close(); // a caller that cares closes first and checks
}

Result<AppendFile> AppendFile::Open(const std::string& path) {
    // Others may read and append meanwhile (they wait on Lock); deleting or renaming the log is left to
    // the user once nobody writes it.
    const std::wstring wide = WideFromUtf8(path);
    const HANDLE raw =
        ::CreateFileW(wide.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (raw == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        // Windows denies an open of a folder for writing; say what it is, as Linux does.
        const DWORD attributes = ::GetFileAttributesW(wide.c_str());
        if (code == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            return SysErrorFrom(EISDIR);
        }
        return Win32Error(code);
    }
    AppendFile file(reinterpret_cast<NativeHandle>(raw));
    if (::GetFileType(raw) != FILE_TYPE_DISK) {
        return Error{EINVAL, "not a regular file"};
    }
    return file;
}

Status AppendFile::Lock() {
    OVERLAPPED from{}; // offset 0
    if (!::LockFileEx(HandleOf(handle_), LOCKFILE_EXCLUSIVE_LOCK, 0, kWholeFileLow, kWholeFileHigh, &from)) {
        return LastError();
    }
    return {};
}

Result<bool> AppendFile::IsAt(const std::string& path) const {
    // A file open here cannot be replaced: the handle is opened without FILE_SHARE_DELETE, so a rename
    // over it fails until it is closed.
    (void)path;
    return true;
}

Result<uint64_t> AppendFile::Size() const {
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(HandleOf(handle_), &size)) {
        return LastError();
    }
    return static_cast<uint64_t>(size.QuadPart);
}

Status AppendFile::Append(std::string_view text) {
    while (!text.empty()) {
        const DWORD chunk = static_cast<DWORD>(text.size() > kWriteChunk ? kWriteChunk : text.size());
        OVERLAPPED atEnd{};
        atEnd.Offset = kWriteToEnd;
        atEnd.OffsetHigh = kWriteToEnd;
        DWORD written = 0;
        if (!::WriteFile(HandleOf(handle_), text.data(), chunk, &written, &atEnd)) {
            return LastError();
        }
        if (written == 0) {
            return SysErrorFrom(ENOSPC);
        }
        text.remove_prefix(written);
    }
    return {};
}

Status AppendFile::Truncate(uint64_t size) {
    LARGE_INTEGER position{};
    position.QuadPart = static_cast<LONGLONG>(size);
    if (!::SetFilePointerEx(HandleOf(handle_), position, nullptr, FILE_BEGIN) ||
        !::SetEndOfFile(HandleOf(handle_))) {
        return LastError();
    }
    return {};
}

Status AppendFile::Sync() {
    if (!::FlushFileBuffers(HandleOf(handle_))) {
        return LastError();
    }
    return {};
}

Status AppendFile::Close() {
    if (!IsOpen()) {
        return {};
    }
    const HANDLE handle = HandleOf(std::exchange(handle_, kNoHandle));
    // Released at once rather than whenever the system gets to it after the close (a lock not held
    // fails here, which is no error of the close).
    OVERLAPPED from{};
    ::UnlockFileEx(handle, 0, kWholeFileLow, kWholeFileHigh, &from);
    if (!::CloseHandle(handle)) {
        return LastError();
    }
    return {};
}

} // namespace ostrel
