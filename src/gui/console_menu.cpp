#include "gui/console_menu.h"

#include "gui/console_view.h"
#include "gui/find_bar.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

namespace ostrel {

namespace {

// One press of Ctrl+plus or Ctrl+minus changes the text by this many points.
constexpr int kFontStepPoints = 1;

QAction* AddAction(QMenu* menu, QWidget* window, const QString& text, const char* name,
                   const QList<QKeySequence>& keys = {}) {
    QAction* action = menu->addAction(text);
    action->setObjectName(name);
    if (!keys.isEmpty()) {
        action->setShortcuts(keys);
        // On the window too, so that the keys work while the menu bar is hidden or not yet shown.
        window->addAction(action);
    }
    return action;
}

} // namespace

void AddConsoleMenus(QMenuBar* bar, QMenu* file, ConsoleView* console, COstrelTerminalDlg& dlg,
                     QWidget* window) {
    QAction* save = AddAction(file, window, QObject::tr("Save console as..."), "saveConsole");
    QObject::connect(save, &QAction::triggered, window,
                     [console, &dlg] { dlg.OnSaveConsole(console->HexViewShown()); });

    QMenu* view = bar->addMenu(QObject::tr("&View"));
    QAction* stamps = AddAction(view, window, QObject::tr("Timestamps"), "timestamps");
    stamps->setCheckable(true);
    QObject::connect(stamps, &QAction::triggered, window, [stamps, &dlg] {
        dlg.OnWallClockStamps();
        stamps->setChecked(dlg.Console().WallClockStamps());
    });
    QAction* hex = AddAction(view, window, QObject::tr("Hex view"), "hexView");
    hex->setCheckable(true);
    QObject::connect(hex, &QAction::toggled, window, [console](bool on) { console->ShowHexView(on); });
    view->addSeparator();
    QAction* find = AddAction(view, window, QObject::tr("Find..."), "find", {QKeySequence::Find});
    QObject::connect(find, &QAction::triggered, window, [console] { console->Finder()->Open(); });
    QAction* next = AddAction(view, window, QObject::tr("Find next"), "findNext", {QKeySequence::FindNext});
    QObject::connect(next, &QAction::triggered, window, [console] {
        console->Finder()->show();
        console->Finder()->FindNext();
    });
    QAction* previous =
        AddAction(view, window, QObject::tr("Find previous"), "findPrevious", {QKeySequence::FindPrevious});
    QObject::connect(previous, &QAction::triggered, window, [console] {
        console->Finder()->show();
        console->Finder()->FindPrevious();
    });
    view->addSeparator();
    // Ctrl+= as well: on many keyboards plus needs Shift, and Ctrl+= is the same key without it.
    QAction* larger = AddAction(view, window, QObject::tr("Larger text"), "fontLarger",
                                {QKeySequence::ZoomIn, QKeySequence(Qt::CTRL | Qt::Key_Equal)});
    QObject::connect(larger, &QAction::triggered, window,
                     [console] { console->ChangeFontSize(kFontStepPoints); });
    QAction* smaller =
        AddAction(view, window, QObject::tr("Smaller text"), "fontSmaller", {QKeySequence::ZoomOut});
    QObject::connect(smaller, &QAction::triggered, window,
                     [console] { console->ChangeFontSize(-kFontStepPoints); });
}

} // namespace ostrel
