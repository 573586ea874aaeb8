/*
 * Converts text between the program's UTF-8 and the window system's UTF-16, reads and sets window
 * texts through those conversions, and maps the receive window's bytes one to one onto characters.
 */
#include "win32gui/win_text.h"

#include "platform/win32/wide_text.h"

#include <vector>

namespace ostrel {

std::wstring Wide(std::string_view text) {
    return WideFromUtf8(text);
}

std::string Narrow(std::wstring_view text) {
    return Utf8FromWide(text);
}

std::wstring WindowTextW(HWND window) {
    const int length = GetWindowTextLengthW(window);
    if (length <= 0) {
        return {};
    }
    std::vector<wchar_t> buffer(static_cast<size_t>(length) + 1);
    // GetWindowTextLengthW may overstate the length, so only the characters actually copied are
    // kept.
    const int got = GetWindowTextW(window, buffer.data(), length + 1);
    return std::wstring(buffer.data(), static_cast<size_t>(got > 0 ? got : 0));
}

std::string WindowText(HWND window) {
    return Narrow(WindowTextW(window));
}

void SetWindowTextIfChanged(HWND window, const std::wstring& text) {
    if (WindowTextW(window) != text) {
        SetWindowTextW(window, text.c_str());
    }
}

std::wstring WideFromBytes(std::string_view bytes) {
    std::wstring text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    }
    return text;
}

std::string BytesFromWide(std::wstring_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (const wchar_t c : text) {
        // Only the low eight bits survive: 0xE9 comes back as the same byte, but U+20AC becomes
        // 0xAC.
        bytes.push_back(static_cast<char>(c & 0xFF));
    }
    return bytes;
}

} // namespace ostrel
