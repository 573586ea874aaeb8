// The wake signal on Windows: an unnamed manual-reset event, private to the process.
#include "platform/wake_signal.h"

#include "platform/win32/windows_api.h"

namespace ostrel {
namespace {

HANDLE HandleOf(NativeHandle handle) {
    return reinterpret_cast<HANDLE>(handle);
}

NativeHandle CreateManualResetEvent() {
    HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return event == nullptr ? kNoHandle : reinterpret_cast<NativeHandle>(event);
}

} // namespace

WakeSignal::WakeSignal() : handle_(CreateManualResetEvent()) {}

WakeSignal::~WakeSignal() {
    if (Valid()) {
        ::CloseHandle(HandleOf(handle_));
    }
}

void WakeSignal::Signal() {
    if (Valid()) {
        ::SetEvent(HandleOf(handle_));
    }
}

void WakeSignal::Clear() {
    if (Valid()) {
        ::ResetEvent(HandleOf(handle_));
    }
}

WaitOutcome WakeSignal::Wait(int timeoutMs) const {
    if (!Valid()) {
        // No event: pause for at most the fallback tick, so the caller looks at its requests again.
        const int pause = (timeoutMs < 0 || timeoutMs > kFallbackTickMs) ? kFallbackTickMs : timeoutMs;
        ::Sleep(static_cast<DWORD>(pause));
        return WaitOutcome::kTimedOut;
    }
    const DWORD limit = timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs);
    switch (::WaitForSingleObject(HandleOf(handle_), limit)) {
    case WAIT_OBJECT_0:
        return WaitOutcome::kWoken;
    case WAIT_TIMEOUT:
        return WaitOutcome::kTimedOut;
    default:
        return WaitOutcome::kFailed;
    }
}

} // namespace ostrel
