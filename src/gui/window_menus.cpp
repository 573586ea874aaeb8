/*
 * Builds the File and Help menus on bar and connects each entry's triggered signal to its handler,
 * with window as the context object, so the connections end when the window is destroyed. It
 * returns the three actions the window keeps.
 */
#include "gui/window_menus.h"

#include "gui/console_menu.h"
#include "gui/qt_text.h"
#include "gui/scenario_runner.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace ostrel {

FileMenuActions AddWindowMenus(QMenuBar* bar, ConsoleView* console, COstrelTerminalDlg& dlg, QWidget* window,
                               const FileMenuHandlers& handlers) {
    FileMenuActions actions;
    QMenu* file = bar->addMenu(LabelOf(WindowLabel::MenuFile));
    actions.about = file->addAction(LabelOf(WindowLabel::About));
    // NameControl gives About and the update entry their object names from the control table, so
    // scenario menu steps, which look actions up by object name under the window, find them. The
    // traffic log and guide entries get fixed names set directly.
    NameControl(actions.about, "about-menu");
    QObject::connect(actions.about, &QAction::triggered, window, handlers.about);
    QAction* update = file->addAction(LabelOf(WindowLabel::UpdateReader));
    NameControl(update, "update-menu");
    QObject::connect(update, &QAction::triggered, window, handlers.update);
    actions.trafficLog = file->addAction(LabelOf(WindowLabel::LogTraffic));
    actions.trafficLog->setObjectName("trafficLog");
    QObject::connect(actions.trafficLog, &QAction::triggered, window, handlers.trafficLog);
    // The console's entries join the File menu here, before the separator, so Exit stays the last
    // entry; any menu it adds to bar comes before Help.
    AddConsoleMenus(bar, file, console, dlg, window);
    file->addSeparator();
    QAction* exit = file->addAction(LabelOf(WindowLabel::Exit));
    QObject::connect(exit, &QAction::triggered, window, handlers.exit);
    QMenu* help = bar->addMenu(LabelOf(WindowLabel::MenuHelp));
    actions.guide = help->addAction(LabelOf(WindowLabel::TechnicianGuide));
    actions.guide->setObjectName("technicianGuide");
    QObject::connect(actions.guide, &QAction::triggered, window, handlers.guide);
    return actions;
}

} // namespace ostrel
