/*
 * Builds the console's menu entries, each wired through a lambda to the dialog dlg or to the
 * console view; dlg is captured by reference, so it must outlive the window's actions. Actions
 * that have shortcuts are also added to the window, so their keys work even while the menu bar is
 * hidden. The checkable View entries (stamps, hex view, scrollback) are set from dlg after their
 * own trigger and again each time the View menu is about to open, so they show choices loaded
 * after the menus were built.
 */
#include "gui/console_menu.h"

#include "gui/console_view.h"
#include "gui/find_bar.h"
#include "gui/qt_text.h"

#include <QAction>
#include <QActionGroup>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

namespace ostrel {

namespace {

// Sets the object name that tests look actions up by; only actions given keys are added to window.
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
    QAction* save = AddAction(file, window, LabelOf(WindowLabel::SaveConsole), "saveConsole");
    // The save is told whether the hex view is the pane shown.
    QObject::connect(save, &QAction::triggered, window,
                     [console, &dlg] { dlg.OnSaveConsole(console->HexViewShown()); });

    QMenu* view = bar->addMenu(LabelOf(WindowLabel::MenuView));
    QAction* stamps = AddAction(view, window, LabelOf(WindowLabel::Timestamps), "timestamps");
    stamps->setCheckable(true);
    // The check mark is read back from dlg after the toggle, so it shows what dlg now holds rather
    // than only Qt's flipped state.
    QObject::connect(stamps, &QAction::triggered, window, [stamps, &dlg] {
        dlg.OnWallClockStamps();
        stamps->setChecked(dlg.Console().WallClockStamps());
    });
    QAction* hex = AddAction(view, window, LabelOf(WindowLabel::HexView), "hexView");
    hex->setCheckable(true);
    // Connected to toggled, not triggered: the setChecked in aboutToShow fires this too when it
    // changes the check, so dlg and the shown pane follow the profile. Setting the same value
    // emits nothing.
    QObject::connect(hex, &QAction::toggled, window, [console, &dlg](bool on) {
        dlg.SetHexViewShown(on);
        console->ShowHexView(on);
    });
    view->addSeparator();
    QAction* find = AddAction(view, window, LabelOf(WindowLabel::Find), "find", {QKeySequence::Find});
    QObject::connect(find, &QAction::triggered, window, [console] { console->Finder()->Open(); });
    QAction* next =
        AddAction(view, window, LabelOf(WindowLabel::FindNext), "findNext", {QKeySequence::FindNext});
    // Next and previous show the bar without Open, then search from where the bar stands.
    QObject::connect(next, &QAction::triggered, window, [console] {
        console->Finder()->show();
        console->Finder()->FindNext();
    });
    QAction* previous = AddAction(view, window, LabelOf(WindowLabel::FindPrevious), "findPrevious",
                                  {QKeySequence::FindPrevious});
    QObject::connect(previous, &QAction::triggered, window, [console] {
        console->Finder()->show();
        console->Finder()->FindPrevious();
    });
    view->addSeparator();
    // Ctrl+= as well: on many keyboards plus needs Shift, and Ctrl+= is the same key without it.
    QAction* larger = AddAction(view, window, LabelOf(WindowLabel::LargerText), "fontLarger",
                                {QKeySequence::ZoomIn, QKeySequence(Qt::CTRL | Qt::Key_Equal)});
    // ChangeFontSize clamps the new size to the console's minimum and maximum points.
    QObject::connect(larger, &QAction::triggered, window,
                     [console] { console->ChangeFontSize(kFontStepPoints); });
    QAction* smaller =
        AddAction(view, window, LabelOf(WindowLabel::SmallerText), "fontSmaller", {QKeySequence::ZoomOut});
    QObject::connect(smaller, &QAction::triggered, window,
                     [console] { console->ChangeFontSize(-kFontStepPoints); });

    // How much the receive window keeps: the character limit, or a number of whole lines.
    QMenu* scrollback = view->addMenu(LabelOf(WindowLabel::Scrollback));
    // A QActionGroup is exclusive by default, so only one size is checked at a time; the group
    // belongs to the scrollback menu.
    auto* sizes = new QActionGroup(scrollback);
    for (const ScrollbackChoice& choice : kScrollbackChoices) {
        QAction* size = scrollback->addAction(QString::fromUtf8(choice.label));
        size->setCheckable(true);
        // The line count goes into the action's data so that aboutToShow can match it against the
        // dialog's value.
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
            // An exact match only: a value equal to no choice leaves every size unchecked.
            size->setChecked(size->data().toULongLong() == dlg.Console().ScrollbackLines());
        }
    });
}

} // namespace ostrel
