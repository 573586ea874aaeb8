#include "platform/file_io.h"

#include "platform/sys_error.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/win32_error.h"
#include "platform/win32/windows_api.h"

#include <atomic>
#include <cerrno>
#include <string>

namespace ostrel {

namespace {

// Temporary names tried before a write gives up (they only clash with leftovers of crashed runs).
constexpr int kTempNameAttempts = 100;
constexpr DWORD kReadChunk = 64 * 1024;
// The longest path GetFinalPathNameByHandleW is asked for (the system's own limit for "\\?\" paths).
constexpr DWORD kMaxLongPath = 32768;

Error LastError() {
    return Win32Error(::GetLastError());
}

// Closes a handle when it leaves scope.
class Handle {
  public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() {
        if (handle_ != INVALID_HANDLE_VALUE) {
            ::CloseHandle(handle_);
        }
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return handle_; }
    bool ok() const { return handle_ != INVALID_HANDLE_VALUE; }
    // Closes now and reports the outcome (a delayed write error can surface here).
    bool Close() {
        const BOOL closed = ::CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
        return closed != FALSE;
    }

  private:
    HANDLE handle_;
};

// The position just past the last path separator (either slash), 0 when there is none.
size_t NameStart(const std::wstring& path) {
    const size_t separator = path.find_last_of(L"\\/");
    return separator == std::wstring::npos ? 0 : separator + 1;
}

// The file a symbolic link (or another reparse point) ends at; path itself when it is none or does not
// exist yet.
Result<std::wstring> FollowLinks(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        return path;
    }
    Handle file(::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.ok()) {
        return LastError();
    }
    std::wstring target(kMaxLongPath, L'\0');
    const DWORD length =
        ::GetFinalPathNameByHandleW(file.get(), target.data(), kMaxLongPath, FILE_NAME_NORMALIZED);
    if (length == 0 || length >= kMaxLongPath) {
        return LastError();
    }
    target.resize(length);
    return target;
}

bool WriteAll(HANDLE file, std::string_view content) {
    while (!content.empty()) {
        const DWORD chunk = content.size() > kReadChunk ? kReadChunk : static_cast<DWORD>(content.size());
        DWORD written = 0;
        if (!::WriteFile(file, content.data(), chunk, &written, nullptr)) {
            return false;
        }
        if (written == 0) {
            ::SetLastError(ERROR_WRITE_FAULT);
            return false;
        }
        content.remove_prefix(written);
    }
    return true;
}

} // namespace

Result<std::string> ReadWholeFile(const std::string& path, size_t maxBytes) {
    // Backup semantics let a directory open, so that it is told apart from a file we may not read.
    Handle file(::CreateFileW(WideFromUtf8(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file.ok()) {
        return LastError();
    }
    // A device (NUL, CON, a COM port) or a pipe is no file of ours.
    if (::GetFileType(file.get()) != FILE_TYPE_DISK) {
        return Error{EINVAL, "Not a regular file"};
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file.get(), &info)) {
        return LastError();
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return SysErrorFrom(EISDIR);
    }
    const std::string tooLarge = "File too large (more than " + std::to_string(maxBytes) + " bytes)";
    const unsigned long long size =
        (static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    if (size > maxBytes) {
        return Error{EFBIG, tooLarge};
    }
    std::string content;
    content.reserve(static_cast<size_t>(size));
    std::string buffer(kReadChunk, '\0');
    for (;;) {
        DWORD n = 0;
        if (!::ReadFile(file.get(), buffer.data(), kReadChunk, &n, nullptr)) {
            return LastError();
        }
        if (n == 0) {
            return content;
        }
        // The file may grow while it is read.
        if (n > maxBytes - content.size()) {
            return Error{EFBIG, tooLarge};
        }
        content.append(buffer.data(), n);
    }
}

Status WriteFileAtomic(const std::string& path, std::string_view content) {
    auto target = FollowLinks(WideFromUtf8(path));
    if (!target) {
        return target.error();
    }
    const DWORD attributes = ::GetFileAttributesW(target->c_str());
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (!exists && ::GetLastError() != ERROR_FILE_NOT_FOUND) {
        return LastError();
    }
    if (exists && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return SysErrorFrom(EISDIR);
    }
    // A file its owner made read-only is meant to stay as it is (the replace below would not ask).
    if (exists && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        return Error{EACCES, "The file is read-only"};
    }

    // A name beside the target, so the replace stays on one volume; process id and counter keep
    // concurrent writers apart.
    static std::atomic<unsigned> counter{0};
    const size_t nameStart = NameStart(*target);
    const std::wstring prefix = target->substr(0, nameStart) + L"." + target->substr(nameStart) + L".tmp-" +
                                std::to_wstring(::GetCurrentProcessId()) + L"-";
    std::wstring temp;
    HANDLE raw = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < kTempNameAttempts && raw == INVALID_HANDLE_VALUE; ++attempt) {
        temp = prefix + std::to_wstring(counter++);
        raw = ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
        if (raw == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS &&
            ::GetLastError() != ERROR_ALREADY_EXISTS) {
            return LastError();
        }
    }
    if (raw == INVALID_HANDLE_VALUE) {
        return Error{EEXIST, "No free name for a temporary file"};
    }
    Handle file(raw);
    auto fail = [&temp](DWORD code) -> Status {
        ::DeleteFileW(temp.c_str());
        return Win32Error(code);
    };
    if (!WriteAll(file.get(), content) || !::FlushFileBuffers(file.get())) {
        const DWORD code = ::GetLastError();
        file.Close();
        return fail(code);
    }
    if (!file.Close()) {
        return fail(::GetLastError());
    }
    // Replacing keeps the target's attributes and security; a target that is gone by now is created.
    if (exists && ::ReplaceFileW(target->c_str(), temp.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                                 nullptr, nullptr)) {
        return {};
    }
    if (exists && ::GetLastError() != ERROR_FILE_NOT_FOUND) {
        return fail(::GetLastError());
    }
    if (!::MoveFileExW(temp.c_str(), target->c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return fail(::GetLastError());
    }
    return {};
}

Status CreateNewFile(const std::string& path) {
    Handle file(::CreateFileW(WideFromUtf8(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.ok()) {
        return LastError();
    }
    return {};
}

Status CheckWritableFolder(const std::string& path) {
    const std::wstring folder = WideFromUtf8(path);
    const DWORD attributes = ::GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return LastError();
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return SysErrorFrom(ENOTDIR);
    }
    // Whether a file may be created there is for the folder's access rules to say (its read-only
    // attribute means nothing for that): create one that goes away as it is closed.
    static std::atomic<unsigned> counter{0};
    const std::wstring separator =
        folder.empty() || folder.back() == L'\\' || folder.back() == L'/' ? L"" : L"\\";
    const std::wstring probe = folder + separator + L".ostrel-probe-" +
                               std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(counter++);
    Handle file(::CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE,
                              nullptr));
    if (!file.ok()) {
        return LastError();
    }
    return {};
}

} // namespace ostrel
