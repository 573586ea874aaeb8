#include "platform/shutdown_request.h"

#include "platform/posix/poll_wait.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <iterator>
#include <sys/socket.h>
#include <unistd.h>

namespace ostrel {
namespace {

constexpr int kShutdownSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The handler writes one byte per request into [1]; the watch reads them from [0]. Made once, kept for
// the program's life (a handler may still run on another thread while the requests are released).
int g_requestPipe[2] = {-1, -1};
// Whether the handler is installed, and what it replaced, in the order of kShutdownSignals.
bool g_caught = false;
struct sigaction g_previous[std::size(kShutdownSignals)] = {};

void OnShutdownSignal(int) {
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(g_requestPipe[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

bool CatchShutdownRequests() {
    if (g_caught) {
        return true;
    }
    if (g_requestPipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_requestPipe) != 0) {
        return false;
    }
    struct sigaction action {};
    action.sa_handler = OnShutdownSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(kShutdownSignals); ++i) {
        ::sigaction(kShutdownSignals[i], &action, &g_previous[i]);
    }
    g_caught = true;
    return true;
}

void ReleaseShutdownRequests() {
    if (!g_caught) {
        return;
    }
    for (size_t i = 0; i < std::size(kShutdownSignals); ++i) {
        ::sigaction(kShutdownSignals[i], &g_previous[i], nullptr);
    }
    g_caught = false;
    // A request nobody took must not reach the next watch.
    char bytes[64];
    while (::recv(g_requestPipe[0], bytes, sizeof bytes, MSG_DONTWAIT) > 0) {
    }
}

ShutdownRequestWatch::ShutdownRequestWatch(std::function<void()> onRequest)
    : onRequest_(std::move(onRequest)) {
    if (g_caught) {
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
