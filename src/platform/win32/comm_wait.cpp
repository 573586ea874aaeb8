// Waiting on a Windows communications port: for bytes, a hang-up or a wake signal, with overlapped
// requests that are always collected before the call returns.
#include "platform/win32/comm_wait.h"

#include "platform/serial_port.h"
#include "platform/ticks.h"
#include "platform/win32/windows_api.h"

#include <algorithm>

namespace ostrel::detail {
namespace {

// The events a wait for input ends on: a byte received, a line error, a break.
constexpr DWORD kWaitEvents = EV_RXCHAR | EV_ERR | EV_BREAK;
// How long an ended wait for a line event may take to complete once its mask was set again, before it
// is cancelled outright.
constexpr DWORD kEndWaitMs = 500;
// How often the queue is looked at on a port whose driver cannot wait for line events: first after
// 1 ms, as a reply usually follows its command within a few, then at twice the pause each time up to
// 16 ms, so a quiet line costs few wake-ups.
constexpr DWORD kFirstQueuePollMs = 1;
constexpr DWORD kLastQueuePollMs = 16;

struct LineErrorBit {
    DWORD windows;
    uint32_t ours;
};
constexpr LineErrorBit kLineErrorBits[] = {
    {CE_RXOVER, kCeRxOver}, {CE_OVERRUN, kCeOverrun}, {CE_RXPARITY, kCeRxParity},
    {CE_FRAME, kCeFrame},   {CE_BREAK, kCeBreak},
};

HANDLE HandleOf(NativeHandle handle) {
    return reinterpret_cast<HANDLE>(handle);
}

// The manual-reset event a thread's overlapped requests signal. A thread has one request in flight at
// a time (each call collects its request before it returns), so one event per thread serves them all.
class RequestEvent {
  public:
    RequestEvent() : event_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    RequestEvent(const RequestEvent&) = delete;
    RequestEvent& operator=(const RequestEvent&) = delete;
    ~RequestEvent() {
        if (event_ != nullptr) {
            ::CloseHandle(event_);
        }
    }
    HANDLE Get() const { return event_; }

  private:
    HANDLE event_;
};

// The calling thread's request event, reset; null when the system gave none.
HANDLE CallingThreadsEvent() {
    thread_local RequestEvent event;
    if (event.Get() != nullptr) {
        ::ResetEvent(event.Get());
    }
    return event.Get();
}

// Reads the queue state, keeping the line errors it clears in held (guarded by mutex) for the next
// ClearError. False when the device has gone.
bool PeekQueue(HANDLE port, COMSTAT& stat, std::mutex& mutex, uint32_t& held) {
    DWORD errors = 0;
    if (::ClearCommError(port, &errors, &stat) == 0) {
        return false;
    }
    if (errors != 0) {
        std::lock_guard lock(mutex);
        held |= LineErrorsFrom(errors);
    }
    return true;
}

// Ends a pending WaitCommEvent and collects it: setting the mask again completes it; should it not
// complete, it is cancelled.
void EndLineEventWait(HANDLE port, OVERLAPPED& request) {
    ::SetCommMask(port, kWaitEvents);
    if (::WaitForSingleObject(request.hEvent, kEndWaitMs) != WAIT_OBJECT_0) {
        ::CancelIoEx(port, &request);
    }
    DWORD ignored = 0;
    ::GetOverlappedResult(port, &request, &ignored, TRUE);
}

// Waits on the wake event (may be null: then just pauses) for up to ms; true when it was set.
bool WaitOnWake(HANDLE wakeEvent, DWORD ms) {
    if (wakeEvent == nullptr) {
        ::Sleep(ms);
        return false;
    }
    return ::WaitForSingleObject(wakeEvent, ms) == WAIT_OBJECT_0;
}

} // namespace

NativeHandle ThreadRequestEvent() {
    const HANDLE event = CallingThreadsEvent();
    return event == nullptr ? kNoHandle : reinterpret_cast<NativeHandle>(event);
}

uint32_t LineErrorsFrom(unsigned long errors) {
    uint32_t mask = 0;
    for (const LineErrorBit& bit : kLineErrorBits) {
        mask |= (errors & bit.windows) != 0 ? bit.ours : 0u;
    }
    return mask;
}

bool PeekCommQueue(NativeHandle port, unsigned long& inQueue, unsigned long& outQueue, std::mutex& mutex,
                   uint32_t& held) {
    COMSTAT stat{};
    if (!PeekQueue(HandleOf(port), stat, mutex, held)) {
        return false;
    }
    inQueue = stat.cbInQue;
    outQueue = stat.cbOutQue;
    return true;
}

WaitOutcome WaitForCommInput(NativeHandle portHandle, const WakeSignal* wake, int timeoutMs,
                             std::mutex& mutex, uint32_t& held) {
    const HANDLE port = HandleOf(portHandle);
    const HANDLE wakeEvent = wake != nullptr && wake->Valid() ? HandleOf(wake->Native()) : nullptr;
    int limitMs = timeoutMs;
    if (wake != nullptr && wakeEvent == nullptr && (limitMs < 0 || limitMs > WakeSignal::kFallbackTickMs)) {
        limitMs = WakeSignal::kFallbackTickMs;
    }
    const uint64_t start = GetTickCount64();
    // Set once the driver turned down a wait for line events although the port still answers (Wine on
    // a pseudo-terminal cannot wait for them): from then on the queue is looked at every pollMs.
    bool polling = false;
    DWORD pollMs = kFirstQueuePollMs;
    for (;;) {
        // The mask is set before the queue is looked at: a byte that arrives in between is then in the
        // event history, and the wait below ends at once.
        if (!polling && ::SetCommMask(port, kWaitEvents) == 0) {
            polling = true;
        }
        COMSTAT stat{};
        if (!PeekQueue(port, stat, mutex, held)) {
            return WaitOutcome::kHangUp;
        }
        if (stat.cbInQue > 0) {
            return WaitOutcome::kInput;
        }
        DWORD waitMs = INFINITE;
        if (limitMs >= 0) {
            const uint64_t spent = GetTickCount64() - start;
            waitMs = spent >= static_cast<uint64_t>(limitMs) ? 0 : static_cast<DWORD>(limitMs - spent);
        }
        if (polling) {
            const DWORD pause = std::min(waitMs, pollMs);
            pollMs = std::min(pollMs * 2, kLastQueuePollMs);
            if (WaitOnWake(wakeEvent, pause)) {
                return WaitOutcome::kWoken;
            }
            if (waitMs == 0) {
                return WaitOutcome::kTimedOut;
            }
            continue;
        }
        OVERLAPPED request{};
        request.hEvent = CallingThreadsEvent();
        if (request.hEvent == nullptr) {
            polling = true;
            continue;
        }
        DWORD events = 0;
        if (::WaitCommEvent(port, &events, &request) == 0 && ::GetLastError() != ERROR_IO_PENDING) {
            polling = true;
            continue;
        }
        // The port's request comes first, so input wins over a wake signal set at the same time.
        const HANDLE handles[2] = {request.hEvent, wakeEvent};
        const DWORD count = wakeEvent != nullptr ? 2 : 1;
        const DWORD result = ::WaitForMultipleObjects(count, handles, FALSE, waitMs);
        if (result == WAIT_OBJECT_0) {
            DWORD ignored = 0;
            if (::GetOverlappedResult(port, &request, &ignored, FALSE) == 0) {
                // A failed wait on a device that has gone shows in the next look at the queue.
                polling = true;
            }
            continue; // an event: the queue is looked at again
        }
        EndLineEventWait(port, request);
        if (result == WAIT_OBJECT_0 + 1) {
            return WaitOutcome::kWoken;
        }
        return result == WAIT_TIMEOUT ? WaitOutcome::kTimedOut : WaitOutcome::kFailed;
    }
}

} // namespace ostrel::detail
