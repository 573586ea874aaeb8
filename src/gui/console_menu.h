// The console's tools in the main window's menus: "Save console as..." in the File menu, and a View
// menu with the wall-clock stamps, the hex view, Find (Ctrl+F, F3 and Shift+F3 for the next and the
// previous match), the text size (Ctrl+plus and Ctrl+minus) and the scrollback. Every shortcut works
// wherever the focus is in the window; the View choices are the dialog's, kept in the profile.
#pragma once

#include "app/ostrel_terminal_dlg.h"

class QMenu;
class QMenuBar;
class QWidget;

namespace ostrel {

class ConsoleView;

// Adds "Save console as..." to file and the View menu to bar; the actions act on console and dlg, and
// their shortcuts are window's. The actions are named for tests: "saveConsole", "timestamps",
// "hexView", "find", "findNext", "findPrevious", "fontLarger", "fontSmaller".
void AddConsoleMenus(QMenuBar* bar, QMenu* file, ConsoleView* console, COstrelTerminalDlg& dlg,
                     QWidget* window);

} // namespace ostrel
