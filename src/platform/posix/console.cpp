#include "platform/console.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <string_view>
#include <sys/ioctl.h>
#include <unistd.h>

namespace ostrel {
namespace {

// Counted by the signal handler: a lock-free atomic is all a handler may touch.
std::atomic<unsigned> resizes{0};

extern "C" void OnWindowChange(int) {
    resizes.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

bool StdoutIsTerminal() {
    return ::isatty(STDOUT_FILENO) != 0;
}

bool StderrIsTerminal() {
    return ::isatty(STDERR_FILENO) != 0;
}

bool StderrTakesCursorControl() {
    const char* noColor = std::getenv("NO_COLOR");
    if (noColor != nullptr && *noColor != '\0') {
        return false;
    }
    const char* term = std::getenv("TERM");
    if (term == nullptr || *term == '\0') {
        return false; // a Unix terminal that does not say what it is gets plain lines
    }
    return std::string_view(term) != "dumb" && StderrIsTerminal();
}

size_t TerminalColumns() {
    winsize size{};
    if (!StdoutIsTerminal() || ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) {
        return 0;
    }
    return size.ws_col;
}

size_t TerminalRows() {
    winsize size{};
    if (!StdoutIsTerminal() || ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) {
        return 0;
    }
    return size.ws_row;
}

unsigned TerminalResizes() {
    static const bool watching = [] {
        struct sigaction action {};
        action.sa_handler = OnWindowChange;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART; // a read or a wait under way goes on
        return ::sigaction(SIGWINCH, &action, nullptr) == 0;
    }();
    return watching ? resizes.load(std::memory_order_relaxed) : 0;
}

std::string HostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) {
        return {};
    }
    return name;
}

} // namespace ostrel
