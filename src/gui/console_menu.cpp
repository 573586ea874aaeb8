#include "gui/console_menu.h"

#include "gui/console_view.h"
#include "gui/find_bar.h"

#include <QAction>
#include <QActionGroup>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

namespace ostrel {

namespace {

struct ScrollbackChoice {
    const char* label;
    size_t lines; // 0: the receive text's character limit
};
constexpr ScrollbackChoice kScrollbackChoices[] = {{"&7680 characters", 0},
                                                   {"&1 000 lines", 1000},
                                                   {"10 000 &lines", 10000},
                                                   {"100 000 li&nes", kMaxScrollbackLines}};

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
    QAction* save = AddAction(file, window, QObject::tr("&Save console as..."), "saveConsole");
    QObject::connect(save, &QAction::triggered, window,
                     [console, &dlg] { dlg.OnSaveConsole(console->HexViewShown()); });

    QMenu* view = bar->addMenu(QObject::tr("&View"));
    QAction* stamps = AddAction(view, window, QObject::tr("&Timestamps"), "timestamps");
    stamps->setCheckable(true);
    QObject::connect(stamps, &QAction::triggered, window, [stamps, &dlg] {
        dlg.OnWallClockStamps();
        stamps->setChecked(dlg.Console().WallClockStamps());
    });
    QAction* hex = AddAction(view, window, QObject::tr("&Hex view"), "hexView");
    hex->setCheckable(true);
    QObject::connect(hex, &QAction::toggled, window, [console, &dlg](bool on) {
        dlg.SetHexViewShown(on);
        console->ShowHexView(on);
    });
    view->addSeparator();
    QAction* find = AddAction(view, window, QObject::tr("&Find..."), "find", {QKeySequence::Find});
    QObject::connect(find, &QAction::triggered, window, [console] { console->Finder()->Open(); });
    QAction* next = AddAction(view, window, QObject::tr("Find &next"), "findNext", {QKeySequence::FindNext});
    QObject::connect(next, &QAction::triggered, window, [console] {
        console->Finder()->show();
        console->Finder()->FindNext();
    });
    QAction* previous =
        AddAction(view, window, QObject::tr("Find &previous"), "findPrevious", {QKeySequence::FindPrevious});
    QObject::connect(previous, &QAction::triggered, window, [console] {
        console->Finder()->show();
        console->Finder()->FindPrevious();
    });
    view->addSeparator();
    // Ctrl+= as well: on many keyboards plus needs Shift, and Ctrl+= is the same key without it.
    QAction* larger = AddAction(view, window, QObject::tr("&Larger text"), "fontLarger",
                                {QKeySequence::ZoomIn, QKeySequence(Qt::CTRL | Qt::Key_Equal)});
    QObject::connect(larger, &QAction::triggered, window,
                     [console] { console->ChangeFontSize(kFontStepPoints); });
    QAction* smaller =
        AddAction(view, window, QObject::tr("S&maller text"), "fontSmaller", {QKeySequence::ZoomOut});
    QObject::connect(smaller, &QAction::triggered, window,
                     [console] { console->ChangeFontSize(-kFontStepPoints); });

    // How much the receive window keeps: the character limit, or a number of whole lines.
    QMenu* scrollback = view->addMenu(QObject::tr("Scroll&back"));
    auto* sizes = new QActionGroup(scrollback);
    for (const ScrollbackChoice& choice : kScrollbackChoices) {
        QAction* size = scrollback->addAction(QObject::tr(choice.label));
        size->setCheckable(true);
        size->setData(static_cast<qulonglong>(choice.lines));
        sizes->addAction(size);
        QObject::connect(size, &QAction::triggered, window,
                         [&dlg, lines = choice.lines] { dlg.OnScrollback(lines); });
    }
    // The choices come from the profile after the menus are built: the menu shows them when opened.
    QObject::connect(view, &QMenu::aboutToShow, window, [&dlg, stamps, hex, sizes] {
        stamps->setChecked(dlg.Console().WallClockStamps());
        hex->setChecked(dlg.HexViewShown());
        for (QAction* size : sizes->actions()) {
            size->setChecked(size->data().toULongLong() == dlg.Console().ScrollbackLines());
        }
    });
}

} // namespace ostrel
