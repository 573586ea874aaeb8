// The main window's menu bar: File (About, the firmware update, the traffic log, the console's save,
// Exit), the console's View menu (console_menu.h) and Help (the technician's guide). Every entry has an
// access letter (Alt+F, then the underlined letter).
#pragma once

#include "app/ostrel_terminal_dlg.h"

#include <functional>

class QAction;
class QMenuBar;
class QWidget;

namespace ostrel {

class ConsoleView;

// What the File menu's own entries do; the window supplies them.
struct FileMenuHandlers {
    std::function<void()> about;
    std::function<void()> update;
    std::function<void()> trafficLog;
    std::function<void()> exit;
    std::function<void()> guide; // Help > "Technician's guide"
};

// The entries the window keeps: "About" and the guide's (tests) and the traffic log's (its text follows
// the log).
struct FileMenuActions {
    QAction* about = nullptr;
    QAction* trafficLog = nullptr;
    QAction* guide = nullptr;
};

FileMenuActions AddWindowMenus(QMenuBar* bar, ConsoleView* console, COstrelTerminalDlg& dlg, QWidget* window,
                               const FileMenuHandlers& handlers);

} // namespace ostrel
