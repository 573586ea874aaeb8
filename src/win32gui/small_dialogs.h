// The window's small modal dialogs: the About box (white on black), the port settings dialog for the
// open port's line settings, and the name of a network port.
#pragma once

#include "platform/com_settings.h"
#include "win32gui/windows_lean.h"

#include <optional>
#include <string>

namespace ostrel {

// The About box's colours: the text and the background it is drawn on.
inline constexpr COLORREF kAboutText = RGB(255, 255, 255);
inline constexpr COLORREF kAboutBackground = RGB(0, 0, 0);

void ShowAboutBox(HWND owner);
// The port settings dialog for portName, starting from settings; true and settings changed when the
// user confirmed. A baud rate that cannot be used is refused in the dialog, which stays open.
bool ShowPortSettings(HWND owner, const std::string& portName, ComSettings& settings);
// "Network port...": the name the user entered, trimmed; nothing when cancelled or left empty.
std::optional<std::string> AskNetworkPortName(HWND owner);

} // namespace ostrel
