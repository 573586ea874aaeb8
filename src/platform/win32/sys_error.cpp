// Errors on Windows: GetLastError() codes mapped to errno values with the system's own text, and the C
// library's errno values with the C library's text.
#include "platform/sys_error.h"

#include "platform/win32/wide_text.h"
#include "platform/win32/win32_error.h"
#include "platform/win32/windows_api.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace ostrel {
namespace {

struct CodeMapping {
    DWORD win32;
    int errnoValue;
};

// GetLastError() codes and the errno value each stands for. A port that is in use answers "access
// denied" on Windows; the serial port's open turns that into EBUSY itself, as only it knows the cause.
constexpr CodeMapping kCodeMappings[] = {
    {ERROR_FILE_NOT_FOUND, ENOENT},
    {ERROR_PATH_NOT_FOUND, ENOENT},
    {ERROR_INVALID_NAME, ENOENT},
    {ERROR_BAD_PATHNAME, ENOENT},
    {ERROR_INVALID_DRIVE, ENOENT},
    {ERROR_BAD_NETPATH, ENOENT},
    {ERROR_BAD_NET_NAME, ENOENT},
    {ERROR_FILENAME_EXCED_RANGE, ENOENT},
    {ERROR_ACCESS_DENIED, EACCES},
    {ERROR_SHARING_VIOLATION, EBUSY},
    {ERROR_LOCK_VIOLATION, EBUSY},
    {ERROR_BUSY, EBUSY},
    {ERROR_PIPE_BUSY, EBUSY},
    {ERROR_SEM_TIMEOUT, ETIMEDOUT},
    {WAIT_TIMEOUT, ETIMEDOUT},
    {ERROR_TIMEOUT, ETIMEDOUT},
    {ERROR_COUNTER_TIMEOUT, ETIMEDOUT},
    {ERROR_BAD_COMMAND, EIO},
    {ERROR_GEN_FAILURE, EIO},
    {ERROR_DEVICE_REMOVED, EIO},
    {ERROR_OPERATION_ABORTED, EIO},
    {ERROR_DEVICE_NOT_CONNECTED, EIO},
    {ERROR_NOT_READY, EIO},
    {ERROR_BAD_UNIT, EIO},
    {ERROR_DEV_NOT_EXIST, EIO},
    {ERROR_READ_FAULT, EIO},
    {ERROR_WRITE_FAULT, EIO},
    {ERROR_IO_DEVICE, EIO},
    {ERROR_BROKEN_PIPE, EIO},
    {ERROR_DISK_FULL, ENOSPC},
    {ERROR_HANDLE_DISK_FULL, ENOSPC},
    {ERROR_INVALID_PARAMETER, EINVAL},
    {ERROR_INVALID_FUNCTION, EINVAL},
    {ERROR_NEGATIVE_SEEK, EINVAL},
    {ERROR_INVALID_HANDLE, EBADF},
    {ERROR_NOT_ENOUGH_MEMORY, ENOMEM},
    {ERROR_OUTOFMEMORY, ENOMEM},
    {ERROR_FILE_EXISTS, EEXIST},
    {ERROR_ALREADY_EXISTS, EEXIST},
    {ERROR_DIR_NOT_EMPTY, ENOTEMPTY},
    {ERROR_DIRECTORY, ENOTDIR},
    {ERROR_TOO_MANY_OPEN_FILES, EMFILE},
    {ERROR_WRITE_PROTECT, EROFS},
    {ERROR_NOT_SAME_DEVICE, EXDEV},
    {ERROR_NOT_SUPPORTED, ENOTSUP},
    {ERROR_CANT_RESOLVE_FILENAME, ELOOP},
};

// Texts for the errno values the Windows C library has no text for (it answers "Unknown error"): the
// POSIX additions that the platform layer reports.
struct ErrnoText {
    int code;
    const char* text;
};
constexpr ErrnoText kErrnoTexts[] = {
    {ETIMEDOUT, "Connection timed out"},
    {ELOOP, "Too many levels of symbolic links"},
    {ENOTSUP, "Operation not supported"},
    {ECANCELED, "Operation canceled"},
    {EOVERFLOW, "Value too large for defined data type"},
};

// The system's own text for code in UTF-8 without its trailing line break; empty when the system has
// none.
std::string SystemText(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                              FORMAT_MESSAGE_IGNORE_INSERTS,
                                          nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (length == 0 || buffer == nullptr) {
        return {};
    }
    std::wstring wide(buffer, length);
    ::LocalFree(buffer);
    while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L' ')) {
        wide.pop_back();
    }
    return Utf8FromWide(wide);
}

} // namespace

int ErrnoFromWin32(unsigned long code) {
    if (code == ERROR_SUCCESS) {
        return 0;
    }
    for (const CodeMapping& mapping : kCodeMappings) {
        if (mapping.win32 == code) {
            return mapping.errnoValue;
        }
    }
    return EIO;
}

Error Win32Error(unsigned long code) {
    if (code == ERROR_SUCCESS) {
        return {};
    }
    std::string text = SystemText(static_cast<DWORD>(code));
    if (text.empty()) {
        text = "Windows error " + std::to_string(code);
    }
    return {ErrnoFromWin32(code), std::move(text)};
}

Error SysErrorFrom(int code) {
    if (code == 0) {
        return {};
    }
    for (const ErrnoText& known : kErrnoTexts) {
        if (known.code == code) {
            return {code, known.text};
        }
    }
    return {code, std::strerror(code)};
}

Error LastSysError() {
    return Win32Error(::GetLastError());
}

} // namespace ostrel
