#include "gui/dark_scheme.h"

#include <QFontDatabase>
#include <QPalette>
#include <QWidget>

// Resources compiled into a static library register only when asked to.
static void InitOstrelTerminalResources() {
    Q_INIT_RESOURCE(ostrel_terminal);
}

namespace ostrel {

namespace {

constexpr int kConsolePointSize = 12;
constexpr int kHintPointSize = 7;

const QColor kBlack(0, 0, 0);
const QColor kWhite(255, 255, 255);
const QColor kDimText(150, 150, 150);    // disabled labels and texts on black
const QColor kDisabledField(40, 40, 40); // disabled edit fields and check marks' boxes
const QColor kButtonFace(225, 225, 225);

// Texts and the check and radio marks are set here as well as in the palette: a style sheet on the
// window takes precedence over it, and the style would draw the marks in the (white) text colour.
// Group frames drawn light on black (the style's own frame colour is derived from the background
// and would vanish); the red frame; push buttons and the menu bar in their usual light look.
constexpr const char* kDarkStyleSheet = R"(
QLabel, QCheckBox, QRadioButton, QGroupBox { color: white; }
QLabel:disabled, QCheckBox:disabled, QRadioButton:disabled { color: #969696; }
QCheckBox::indicator, QRadioButton::indicator { width: 14px; height: 14px; }
QCheckBox::indicator:unchecked { image: url(:/ostrel/check-off.png); }
QCheckBox::indicator:checked { image: url(:/ostrel/check-on.png); }
QCheckBox::indicator:unchecked:disabled { image: url(:/ostrel/check-off-disabled.png); }
QCheckBox::indicator:checked:disabled { image: url(:/ostrel/check-on-disabled.png); }
QRadioButton::indicator:unchecked { image: url(:/ostrel/radio-off.png); }
QRadioButton::indicator:checked { image: url(:/ostrel/radio-on.png); }
QRadioButton::indicator:unchecked:disabled { image: url(:/ostrel/radio-off-disabled.png); }
QRadioButton::indicator:checked:disabled { image: url(:/ostrel/radio-on-disabled.png); }
QLineEdit, QPlainTextEdit { background: white; color: black; selection-background-color: #3070c0; selection-color: white; }
QLineEdit:disabled, QLineEdit:read-only { background: black; color: #c8c8c8; border: 1px solid #606060; }
QGroupBox { border: 1px solid #9a9a9a; border-radius: 3px; margin-top: 8px; padding-top: 4px; }
QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left; left: 8px; padding: 0 3px; }
QFrame#redFrame { border: 2px solid rgb(255, 0, 0); }
QFrame#plainFrame { border: 1px solid #9a9a9a; border-radius: 3px; }
QLineEdit#byteProtocol { background: black; color: white; border: 1px solid #9a9a9a; padding: 1px 3px; }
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

void ApplyDarkScheme(QWidget* window) {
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
    window->setPalette(p);
    window->setAutoFillBackground(true);
    window->setStyleSheet(kDarkStyleSheet);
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
