// The serial port on a Win32 communications handle, opened for overlapped requests so that a wait for
// input, a read and a write from different threads never hold each other up. Every request is
// collected before its call returns, so no request outlives its OVERLAPPED.
#include "platform/local_serial_port.h"
#include "platform/ticks.h"
#include "platform/win32/comm_wait.h"
#include "platform/win32/wide_text.h"
#include "platform/win32/win32_error.h"
#include "platform/win32/windows_api.h"

#include <algorithm>
#include <cerrno>
#include <string_view>

namespace ostrel {
namespace {

// How long a write may wait for the driver to take more bytes (flow control held off) before it fails.
constexpr DWORD kWriteStallMs = 2000;
// How long Drain waits for the output queue to empty.
constexpr uint64_t kDrainLimitMs = 2000;
// Drain's pause between looks at the output queue.
constexpr unsigned kDrainPollMs = 1;

HANDLE HandleOf(NativeHandle handle) {
    return reinterpret_cast<HANDLE>(handle);
}

// A fresh OVERLAPPED on the calling thread's request event; hEvent is null when the system gave none.
OVERLAPPED NewRequest() {
    OVERLAPPED request{};
    const NativeHandle event = detail::ThreadRequestEvent();
    request.hEvent = event == kNoHandle ? nullptr : HandleOf(event);
    return request;
}

// The failure of a query on an open port: the device has gone (EIO), unless the handle itself is bad.
Error LostDevice(DWORD code) {
    Error error = Win32Error(code);
    if (error.code != EBADF) {
        error.code = EIO;
    }
    return error;
}

// The name of the object that marks path as taken: the port's name without the device prefix, in
// capitals, so "\\.\com5" and "COM5" claim the same port.
std::wstring ClaimName(const std::string& path) {
    std::string name = path;
    constexpr std::string_view kDevicePrefix = "\\\\.\\";
    if (name.starts_with(kDevicePrefix)) {
        name.erase(0, kDevicePrefix.size());
    }
    for (char& c : name) {
        if (c == '\\') {
            c = '/';
        } else if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return L"Local\\OstrelTerminal.SerialPort." + WideFromUtf8(name);
}

// Claims the port for this process: the named object exists as long as its holder keeps it, and the
// system removes it with the holder's last handle, even when the holder ends without closing it.
// Fails with EBUSY when another open holds it, else with the system's error.
Result<HANDLE> ClaimPort(const std::string& path) {
    HANDLE claim = ::CreateMutexW(nullptr, FALSE, ClaimName(path).c_str());
    if (claim == nullptr) {
        return LastSysError();
    }
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(claim);
        return SysErrorFrom(EBUSY);
    }
    return claim;
}

bool Bit(uint8_t flag) {
    return flag != 0;
}

} // namespace

Result<std::unique_ptr<SerialPort>> LocalSerialPort::Open(const std::string& path) {
    if (path.empty()) {
        return SysErrorFrom(ENOENT);
    }
    Result<HANDLE> claim = ClaimPort(path);
    if (!claim) {
        return claim.error();
    }
    // Share mode 0: nobody else may open the port while we hold it.
    HANDLE port = ::CreateFileW(WideFromUtf8(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        ::CloseHandle(*claim);
        // A port that another program holds answers "access denied".
        if (code == ERROR_ACCESS_DENIED) {
            return SysErrorFrom(EBUSY);
        }
        return Win32Error(code);
    }
    // A read returns at once with what is waiting, and a write waits for the driver without a limit of
    // the driver's own (Write keeps its own).
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    if (::SetCommTimeouts(port, &timeouts) == 0) {
        // Not a communications device.
        const Error error = LastSysError();
        ::CloseHandle(port);
        ::CloseHandle(*claim);
        return error;
    }
    auto opened =
        std::unique_ptr<LocalSerialPort>(new LocalSerialPort(reinterpret_cast<NativeHandle>(port), path));
    opened->claim_ = reinterpret_cast<NativeHandle>(*claim);
    return std::unique_ptr<SerialPort>(std::move(opened));
}

LocalSerialPort::LocalSerialPort(NativeHandle handle, std::string path)
    : handle_(handle), path_(std::move(path)) {}

LocalSerialPort::~LocalSerialPort() {
    (void)Close(); // nobody is left to tell
}

Status LocalSerialPort::GetState(ComSettings& s) const {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (::GetCommState(HandleOf(handle_), &dcb) == 0) {
        return LastSysError();
    }
    s.DCBlength = dcb.DCBlength;
    s.BaudRate = dcb.BaudRate;
    s.fBinary = static_cast<uint8_t>(dcb.fBinary);
    s.fParity = static_cast<uint8_t>(dcb.fParity);
    s.fOutxCtsFlow = static_cast<uint8_t>(dcb.fOutxCtsFlow);
    s.fOutxDsrFlow = static_cast<uint8_t>(dcb.fOutxDsrFlow);
    s.fDtrControl = static_cast<uint8_t>(dcb.fDtrControl);
    s.fDsrSensitivity = static_cast<uint8_t>(dcb.fDsrSensitivity);
    s.fTXContinueOnXoff = static_cast<uint8_t>(dcb.fTXContinueOnXoff);
    s.fOutX = static_cast<uint8_t>(dcb.fOutX);
    s.fInX = static_cast<uint8_t>(dcb.fInX);
    s.fErrorChar = static_cast<uint8_t>(dcb.fErrorChar);
    s.fNull = static_cast<uint8_t>(dcb.fNull);
    s.fRtsControl = static_cast<uint8_t>(dcb.fRtsControl);
    s.fAbortOnError = static_cast<uint8_t>(dcb.fAbortOnError);
    s.XonLim = dcb.XonLim;
    s.XoffLim = dcb.XoffLim;
    s.ByteSize = dcb.ByteSize;
    s.Parity = dcb.Parity;
    s.StopBits = dcb.StopBits;
    s.XonChar = dcb.XonChar;
    s.XoffChar = dcb.XoffChar;
    s.ErrorChar = dcb.ErrorChar;
    s.EofChar = dcb.EofChar;
    s.EvtChar = dcb.EvtChar;
    return {};
}

Status LocalSerialPort::SetState(const ComSettings& s) {
    if (!LineSettingsValid(s)) {
        return SysErrorFrom(EINVAL);
    }
    // Starts from the driver's record, so the fields we do not keep stay as the driver has them.
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (::GetCommState(HandleOf(handle_), &dcb) == 0) {
        return LastSysError();
    }
    dcb.DCBlength = sizeof dcb;
    dcb.BaudRate = s.BaudRate;
    dcb.fBinary = 1; // the only mode Windows supports
    dcb.fParity = Bit(s.fParity);
    dcb.fOutxCtsFlow = Bit(s.fOutxCtsFlow);
    dcb.fOutxDsrFlow = Bit(s.fOutxDsrFlow);
    dcb.fDtrControl = s.fDtrControl & 3u;
    dcb.fDsrSensitivity = Bit(s.fDsrSensitivity);
    dcb.fTXContinueOnXoff = Bit(s.fTXContinueOnXoff);
    dcb.fOutX = Bit(s.fOutX);
    dcb.fInX = Bit(s.fInX);
    dcb.fErrorChar = Bit(s.fErrorChar);
    dcb.fNull = Bit(s.fNull);
    dcb.fRtsControl = s.fRtsControl & 3u;
    dcb.fAbortOnError = Bit(s.fAbortOnError);
    dcb.XonLim = s.XonLim;
    dcb.XoffLim = s.XoffLim;
    dcb.ByteSize = s.ByteSize;
    dcb.Parity = s.Parity;
    dcb.StopBits = s.StopBits;
    // Without characters of their own, flow control uses the usual DC1 and DC3 (as on Linux).
    const bool ownFlowChars = s.XonChar != 0 || s.XoffChar != 0;
    dcb.XonChar = ownFlowChars ? s.XonChar : '\x11';
    dcb.XoffChar = ownFlowChars ? s.XoffChar : '\x13';
    dcb.ErrorChar = s.ErrorChar;
    dcb.EofChar = s.EofChar;
    dcb.EvtChar = s.EvtChar;
    if (::SetCommState(HandleOf(handle_), &dcb) == 0) {
        return LastSysError();
    }
    return {};
}

Status LocalSerialPort::Purge() {
    if (::PurgeComm(HandleOf(handle_), PURGE_RXCLEAR | PURGE_TXCLEAR | PURGE_RXABORT | PURGE_TXABORT) == 0) {
        return LastSysError();
    }
    return {};
}

Result<LineStatus> LocalSerialPort::ClearError() {
    if (!IsOpen()) {
        return SysErrorFrom(EBADF);
    }
    DWORD errors = 0;
    COMSTAT stat{};
    if (::ClearCommError(HandleOf(handle_), &errors, &stat) == 0) {
        return LostDevice(::GetLastError());
    }
    LineStatus status;
    status.inQueue = stat.cbInQue;
    std::lock_guard lock(countersMutex_);
    status.lineErrors = detail::LineErrorsFrom(errors) | heldLineErrors_;
    heldLineErrors_ = 0;
    return status;
}

bool LocalSerialPort::WaitReadable(int timeoutMs) {
    if (!IsOpen()) {
        return false;
    }
    return detail::WaitForCommInput(handle_, nullptr, timeoutMs, countersMutex_, heldLineErrors_) ==
           WaitOutcome::kInput;
}

WaitOutcome LocalSerialPort::WaitForInputOrWake(const WakeSignal& wake, int timeoutMs) {
    if (!IsOpen()) {
        return wake.Wait(timeoutMs);
    }
    return detail::WaitForCommInput(handle_, &wake, timeoutMs, countersMutex_, heldLineErrors_);
}

Result<size_t> LocalSerialPort::Read(uint8_t* buffer, size_t size) {
    if (!IsOpen()) {
        return SysErrorFrom(EBADF);
    }
    if (size == 0) {
        return size_t{0};
    }
    OVERLAPPED request = NewRequest();
    if (request.hEvent == nullptr) {
        return LastSysError();
    }
    const HANDLE port = HandleOf(handle_);
    const DWORD wanted = static_cast<DWORD>(std::min<size_t>(size, MAXDWORD));
    // The port's time-outs make the read end at once with what is waiting.
    if (::ReadFile(port, buffer, wanted, nullptr, &request) == 0 && ::GetLastError() != ERROR_IO_PENDING) {
        return Win32Error(::GetLastError());
    }
    DWORD got = 0;
    if (::GetOverlappedResult(port, &request, &got, TRUE) == 0) {
        const DWORD code = ::GetLastError();
        // A purge from another thread ended the read: what it had is all there is.
        if (code == ERROR_OPERATION_ABORTED) {
            return size_t{got};
        }
        return Win32Error(code);
    }
    return size_t{got};
}

Status LocalSerialPort::Write(const uint8_t* data, size_t size, uint64_t deadlineTick) {
    if (!IsOpen()) {
        return SysErrorFrom(EBADF);
    }
    const HANDLE port = HandleOf(handle_);
    size_t done = 0;
    while (done < size) {
        DWORD waitMs = kWriteStallMs;
        if (deadlineTick != 0) {
            const uint64_t now = GetTickCount64();
            if (now >= deadlineTick) {
                return SysErrorFrom(ETIMEDOUT);
            }
            waitMs = static_cast<DWORD>(std::min<uint64_t>(deadlineTick - now, kWriteStallMs));
        }
        OVERLAPPED request = NewRequest();
        if (request.hEvent == nullptr) {
            return LastSysError();
        }
        const DWORD chunk = static_cast<DWORD>(std::min<size_t>(size - done, MAXDWORD));
        if (::WriteFile(port, data + done, chunk, nullptr, &request) == 0 &&
            ::GetLastError() != ERROR_IO_PENDING) {
            return Win32Error(::GetLastError());
        }
        const bool stalled = ::WaitForSingleObject(request.hEvent, waitMs) != WAIT_OBJECT_0;
        if (stalled) {
            ::CancelIoEx(port, &request);
        }
        DWORD written = 0;
        const bool ok = ::GetOverlappedResult(port, &request, &written, TRUE) != 0;
        const DWORD code = ok ? ERROR_SUCCESS : ::GetLastError();
        done += written;
        if (ok) {
            continue;
        }
        if (stalled && code == ERROR_OPERATION_ABORTED) {
            // Our own cancel: bytes taken meanwhile are progress, none is a stall.
            if (written > 0) {
                continue;
            }
            return SysErrorFrom(ETIMEDOUT);
        }
        return Win32Error(code);
    }
    return {};
}

Status LocalSerialPort::Drain() {
    if (!IsOpen()) {
        return SysErrorFrom(EBADF);
    }
    const uint64_t start = GetTickCount64();
    for (;;) {
        unsigned long inQueue = 0;
        unsigned long outQueue = 0;
        if (!detail::PeekCommQueue(handle_, inQueue, outQueue, countersMutex_, heldLineErrors_)) {
            return LostDevice(::GetLastError());
        }
        if (outQueue == 0) {
            return {};
        }
        if (GetTickCount64() - start > kDrainLimitMs) {
            return SysErrorFrom(ETIMEDOUT);
        }
        ostrel::Sleep(kDrainPollMs);
    }
}

Status LocalSerialPort::SendBreak(int durationMs) {
    if (!IsOpen()) {
        return SysErrorFrom(EBADF);
    }
    if (!::SetCommBreak(HandleOf(handle_))) {
        return LostDevice(::GetLastError());
    }
    // The break is the line held low for this long; nothing is polled meanwhile.
    ::Sleep(static_cast<DWORD>(durationMs));
    if (!::ClearCommBreak(HandleOf(handle_))) {
        return LostDevice(::GetLastError());
    }
    return {};
}

Status LocalSerialPort::Close() {
    if (!IsOpen()) {
        return {};
    }
    const HANDLE port = HandleOf(handle_);
    handle_ = kNoHandle;
    const bool closed = ::CloseHandle(port) != 0;
    const Error error = closed ? Error{} : LastSysError();
    // The claim goes after the port, so a new open never finds the device still held.
    if (claim_ != kNoHandle) {
        ::CloseHandle(HandleOf(claim_));
        claim_ = kNoHandle;
    }
    if (!closed) {
        return error;
    }
    return {};
}

} // namespace ostrel
