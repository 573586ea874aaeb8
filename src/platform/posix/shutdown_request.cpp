#include "platform/shutdown_request.h"

#include "platform/posix/poll_wait.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace ostrel {
namespace {

constexpr int kShutdownSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The handler writes one byte per request into [1]; the watch reads them from [0].
int g_requestPipe[2] = {-1, -1};

void OnShutdownSignal(int) {
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(g_requestPipe[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

bool CatchShutdownRequests() {
    if (g_requestPipe[0] >= 0) {
        return true;
    }
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_requestPipe) != 0) {
        return false;
    }
    struct sigaction action {};
    action.sa_handler = OnShutdownSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : kShutdownSignals) {
        ::sigaction(signal, &action, nullptr);
    }
    return true;
}

ShutdownRequestWatch::ShutdownRequestWatch(std::function<void()> onRequest)
    : onRequest_(std::move(onRequest)) {
    if (g_requestPipe[0] >= 0) {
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
    for (;;) {
        const WaitOutcome outcome = detail::PollForInputOrWake(g_requestPipe[0], stop_, kWaitNoLimit);
        if (outcome == WaitOutcome::kWoken || outcome == WaitOutcome::kHangUp) {
            return;
        }
        if (outcome != WaitOutcome::kInput) {
            continue;
        }
        char byte = 0;
        if (::read(g_requestPipe[0], &byte, 1) == 1) {
            onRequest_();
        }
    }
}

} // namespace ostrel
