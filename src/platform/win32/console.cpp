// The console on Windows: whether a standard stream is a console, its window's width, the host name.
#include "platform/console.h"

#include "platform/win32/wide_text.h"
#include "platform/win32/windows_api.h"

#include <cstdio>
#include <cstdlib>
#include <io.h>
#include <string_view>

namespace ostrel {
namespace {

// Whether fd is a character device and a console: _isatty alone also says yes for the NUL device.
bool IsConsole(int fd, DWORD stdHandle) {
    if (::_isatty(fd) == 0) {
        return false;
    }
    DWORD mode = 0;
    return ::GetConsoleMode(::GetStdHandle(stdHandle), &mode) != 0;
}

} // namespace

bool StdoutIsTerminal() {
    return IsConsole(::_fileno(stdout), STD_OUTPUT_HANDLE);
}

bool StderrIsTerminal() {
    return IsConsole(::_fileno(stderr), STD_ERROR_HANDLE);
}

bool StderrTakesCursorControl() {
    const char* noColor = std::getenv("NO_COLOR");
    if (noColor != nullptr && *noColor != '\0') {
        return false;
    }
    const char* term = std::getenv("TERM");
    if (term == nullptr || *term == '\0') {
        return StderrIsTerminal(); // a Windows console sets no TERM
    }
    return std::string_view(term) != "dumb" && StderrIsTerminal();
}

size_t TerminalColumns() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!StdoutIsTerminal() || ::GetConsoleScreenBufferInfo(::GetStdHandle(STD_OUTPUT_HANDLE), &info) == 0) {
        return 0;
    }
    // The visible window, not the scroll-back buffer, which may be far wider.
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    return columns > 0 ? static_cast<size_t>(columns) : 0;
}

size_t TerminalRows() {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!StdoutIsTerminal() || ::GetConsoleScreenBufferInfo(::GetStdHandle(STD_OUTPUT_HANDLE), &info) == 0) {
        return 0;
    }
    const int rows = info.srWindow.Bottom - info.srWindow.Top + 1;
    return rows > 0 ? static_cast<size_t>(rows) : 0;
}

unsigned TerminalResizes() {
    return 0; // no signal: the station's display reads the console's size at each redraw
}

std::string HostName() {
    wchar_t name[MAX_COMPUTERNAME_LENGTH * 4 + 1] = {};
    DWORD length = sizeof name / sizeof name[0];
    if (::GetComputerNameExW(ComputerNameDnsHostname, name, &length) == 0 || length == 0) {
        return {};
    }
    return Utf8FromWide(std::wstring_view(name, length));
}

} // namespace ostrel
