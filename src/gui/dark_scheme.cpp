#include "gui/dark_scheme.h"

#include <QFontDatabase>
#include <QPalette>
#include <QRadioButton>
#include <QWidget>

// Resources compiled into a static library register only when asked to.
static void InitOstrelTerminalResources() {
    Q_INIT_RESOURCE(ostrel_terminal);
}

namespace ostrel {

namespace {

constexpr int kConsolePointSize = 12;
constexpr int kHintPointSize = 9; // hints stay readable beside 9 pt labels

const QColor kBlack(0, 0, 0);
const QColor kWhite(255, 255, 255);
const QColor kDimText(150, 150, 150);    // disabled labels and texts on black
const QColor kDisabledField(40, 40, 40); // disabled edit fields and check marks' boxes
const QColor kButtonFace(225, 225, 225);

// The scheme's style sheet goes on the window's content, never on the window itself: a style sheet
// reaches every widget below the one it is set on, the window's message boxes and dialogs included
// (their parent is the window), and a text colour meant for black would leave their texts white on
// their light background. Under a style sheet a widget takes the application's palette, not the
// window's, so the texts' colours are set here. The style would draw check marks in the (white) text
// colour: they are images. Radio buttons have no rule at all: the style draws them as it draws them
// everywhere (a light disc, a dark dot when selected) from the palette they are given below, whose
// label colour is white and whose disc and dot colours are the usual ones. Group frames drawn light on
// black (the style's own frame colour is derived from the background and would vanish); the red frame.
constexpr const char* kDarkStyleSheet = R"(
QLabel, QCheckBox, QGroupBox { color: white; }
QLabel:disabled, QCheckBox:disabled { color: #969696; }
QCheckBox::indicator { width: 14px; height: 14px; }
QCheckBox::indicator:unchecked { image: url(:/ostrel/check-off.png); }
QCheckBox::indicator:checked { image: url(:/ostrel/check-on.png); }
QCheckBox::indicator:unchecked:disabled { image: url(:/ostrel/check-off-disabled.png); }
QCheckBox::indicator:checked:disabled { image: url(:/ostrel/check-on-disabled.png); }
QLineEdit, QPlainTextEdit { background: white; color: black; selection-background-color: #3070c0; selection-color: white; }
QLineEdit:disabled, QLineEdit:read-only { background: black; color: #c8c8c8; border: 1px solid #606060; }
QGroupBox { border: 1px solid #9a9a9a; border-radius: 3px; margin-top: 8px; padding-top: 4px; }
QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left; left: 8px; padding: 0 3px; }
QFrame#redFrame { border: 2px solid rgb(255, 0, 0); }
QFrame#plainFrame { border: 1px solid #9a9a9a; border-radius: 3px; }
QLineEdit#processingTime { background: black; color: white; border: none; }
QLineEdit#byteProtocol { background: black; color: white; border: 1px solid #9a9a9a; padding: 1px 3px; }
)";

// The menu bar and its menus in their usual light look, set on the bar (its menus are its children).
constexpr const char* kMenuStyleSheet = R"(
QMenuBar { background: #f0f0f0; color: black; }
QMenuBar::item:selected { background: #d0d0d0; }
QMenu { background: #f7f7f7; color: black; }
QMenu::item:selected { background: #3070c0; color: white; }
)";

} // namespace

void InitGuiResources() {
    static const bool done = [] {
        InitOstrelTerminalResources();
        return true;
    }();
    (void)done;
}

void ApplyDarkScheme(QWidget* window, QWidget* content, QWidget* menuBar) {
    QPalette p = window->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Window, kBlack);
        p.setColor(group, QPalette::WindowText, kWhite);
        p.setColor(group, QPalette::Base, kWhite);
        p.setColor(group, QPalette::AlternateBase, kWhite);
        p.setColor(group, QPalette::Text, kBlack);
        p.setColor(group, QPalette::Button, kButtonFace);
        p.setColor(group, QPalette::ButtonText, kBlack);
        p.setColor(group, QPalette::ToolTipBase, kWhite);
        p.setColor(group, QPalette::ToolTipText, kBlack);
    }
    p.setColor(QPalette::Disabled, QPalette::WindowText, kDimText);
    p.setColor(QPalette::Disabled, QPalette::Base, kDisabledField);
    p.setColor(QPalette::Disabled, QPalette::Text, kDimText);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(120, 120, 120));
    // A palette, unlike a style sheet, stays with the window: its dialogs keep the system's palette.
    window->setPalette(p);
    window->setAutoFillBackground(true);
    content->setPalette(p);
    content->setStyleSheet(kDarkStyleSheet);
    // Set after the style sheet, which would otherwise give them the application's palette: white
    // labels (dimmed when disabled) beside the style's own disc on a white base with a black dot.
    for (QRadioButton* radio : content->findChildren<QRadioButton*>()) {
        radio->setPalette(p);
    }
    if (menuBar != nullptr) {
        menuBar->setStyleSheet(kMenuStyleSheet);
    }
}

void ApplyAboutScheme(QWidget* window) {
    QPalette p = window->palette();
    p.setColor(QPalette::Window, kBlack);
    p.setColor(QPalette::WindowText, kWhite);
    p.setColor(QPalette::Button, kButtonFace);
    p.setColor(QPalette::ButtonText, kBlack);
    window->setPalette(p);
    window->setAutoFillBackground(true);
}

QFont ConsoleFont() {
    if (QFontDatabase::families().contains("Courier New")) {
        return QFont("Courier New", kConsolePointSize);
    }
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(kConsolePointSize);
    return font;
}

QFont HintFont() {
    QFont font;
    font.setPointSize(kHintPointSize);
    return font;
}

} // namespace ostrel
