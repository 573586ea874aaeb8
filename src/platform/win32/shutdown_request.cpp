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

// Whether the handler is installed (the event is made once and kept).
bool g_caught = false;

} // namespace

bool CatchShutdownRequests() {
    if (g_caught) {
        return true;
    }
    if (g_requestEvent == nullptr) {
        g_requestEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        if (g_requestEvent == nullptr) {
            return false;
        }
    }
    g_caught = ::SetConsoleCtrlHandler(OnConsoleControl, TRUE) != 0;
    return g_caught;
}

void ReleaseShutdownRequests() {
    if (!g_caught) {
        return;
    }
    ::SetConsoleCtrlHandler(OnConsoleControl, FALSE);
    g_caught = false;
    ::ResetEvent(g_requestEvent); // a request nobody took must not reach the next watch
}

ShutdownRequestWatch::ShutdownRequestWatch(std::function<void()> onRequest)
    : onRequest_(std::move(onRequest)) {
    if (g_caught && stop_.Valid()) {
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
