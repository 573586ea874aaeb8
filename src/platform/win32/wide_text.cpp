/*
 * Converts between UTF-8 and UTF-16 with the system's conversion calls, each in two passes: the
 * first, without an output buffer, returns the length needed, and the second fills a string of
 * exactly that length. The input length is passed explicitly, so no terminator is read or written.
 */
#include "platform/win32/wide_text.h"

#include "platform/win32/windows_api.h"

namespace ostrel {

std::wstring WideFromUtf8(std::string_view text) {
    if (text.empty()) {
        return {};
    }
    const int inLength = static_cast<int>(text.size());
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), inLength, nullptr, 0);
    if (size <= 0) {
        return {};
    }
    std::wstring wide(static_cast<size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), inLength, wide.data(), size);
    return wide;
}

std::string Utf8FromWide(std::wstring_view text) {
    if (text.empty()) {
        return {};
    }
    const int inLength = static_cast<int>(text.size());
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), inLength, nullptr, 0, nullptr, nullptr);
    if (size <= 0) {
        return {};
    }
    std::string narrow(static_cast<size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), inLength, narrow.data(), size, nullptr, nullptr);
    return narrow;
}

} // namespace ostrel
