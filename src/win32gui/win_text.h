// Text between our UTF-8 strings and the window system's UTF-16: window texts read and set, and the
// receive window's bytes shown one character per byte, as the reader sent them.
#pragma once

#include "win32gui/windows_lean.h"

#include <string>
#include <string_view>

namespace ostrel {

std::wstring Wide(std::string_view text);
std::string Narrow(std::wstring_view text);
// A window's whole text.
std::wstring WindowTextW(HWND window);
std::string WindowText(HWND window);
// Sets a window's text only when it differs, so that an edit field's caret and change notices stay put.
void SetWindowTextIfChanged(HWND window, const std::wstring& text);
// Each byte as the character of the same number (Latin-1): the console shows the bytes received.
std::wstring WideFromBytes(std::string_view bytes);
// The low byte of each character: what a character typed into the console sends.
std::string BytesFromWide(std::wstring_view text);

} // namespace ostrel
