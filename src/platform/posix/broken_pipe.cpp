/*
 * Sets SIGPIPE to ignored process-wide, so writes to a closed pipe fail with EPIPE instead of
 * ending the process. The prior action is saved for RestoreBrokenPipe, and g_ignored makes
 * repeated calls do nothing.
 */
#include "platform/broken_pipe.h"

#include <csignal>

namespace ostrel {
namespace {

bool g_ignored = false;
struct sigaction g_previous = {};

} // namespace

bool IgnoreBrokenPipe() {
    if (g_ignored) {
        return true;
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    if (::sigaction(SIGPIPE, &ignore, &g_previous) != 0) {
        return false;
    }
    g_ignored = true;
    return true;
}

void RestoreBrokenPipe() {
    if (!g_ignored) {
        return;
    }
    ::sigaction(SIGPIPE, &g_previous, nullptr);
    g_ignored = false;
}

} // namespace ostrel
