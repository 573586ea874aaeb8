// The window's small modal dialogs: the About box (white on black), the port settings dialog for the
// open port's line settings, and the name of a network port; and Help's technician's guide, opened in
// the user's browser.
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
// Help > Technician's guide: the guide beside the program (TechnicianGuidePath) in the program the user
// opens HTML pages with. A guide that is not there, or cannot be opened, is said in a box with its path
// (and the system's reason).
void OpenTechnicianGuide(HWND owner);

} // namespace ostrel
