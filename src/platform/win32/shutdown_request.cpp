#include "platform/shutdown_request.h"

#include "platform/win32/windows_api.h"

namespace ostrel {
namespace {

// Set by the console's control handler for each request; the watch resets it before it reports one.
HANDLE g_requestEvent = nullptr;

BOOL WINAPI OnConsoleControl(DWORD control) {
    switch (control) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
        ::SetEvent(g_requestEvent);
        return TRUE;
    default:
        return FALSE; // logoff and shutdown reach a window through its own messages
    }
}

} // namespace

bool CatchShutdownRequests() {
    if (g_requestEvent != nullptr) {
        return true;
    }
    g_requestEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (g_requestEvent == nullptr) {
        return false;
    }
    return ::SetConsoleCtrlHandler(OnConsoleControl, TRUE) != 0;
}

ShutdownRequestWatch::ShutdownRequestWatch(std::function<void()> onRequest)
    : onRequest_(std::move(onRequest)) {
    if (g_requestEvent != nullptr && stop_.Valid()) {
        thread_ = std::thread([this] { Run(); });
    }
}

ShutdownRequestWatch::~ShutdownRequestWatch() {
    stop_.Signal();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void ShutdownRequestWatch::Run() {
    const HANDLE handles[] = {g_requestEvent, reinterpret_cast<HANDLE>(stop_.Native())};
    for (;;) {
        const DWORD which = ::WaitForMultipleObjects(2, handles, FALSE, INFINITE);
        if (which != WAIT_OBJECT_0) {
            return; // stopped, or the wait failed
        }
        ::ResetEvent(g_requestEvent);
        onRequest_();
    }
}

} // namespace ostrel
