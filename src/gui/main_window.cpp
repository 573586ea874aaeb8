#include "gui/main_window.h"

#include "app/guide_location.h"
#include "app/update_shutdown.h"
#include "gui/about_view.h"
#include "gui/console_view.h"
#include "gui/cursor_blink.h"
#include "gui/dark_scheme.h"
#include "gui/download_progress_view.h"
#include "gui/find_bar.h"
#include "gui/input_blocker.h"
#include "gui/panel_layout.h"
#include "gui/port_settings_dialog.h"
#include "gui/status_bar_view.h"
#include "gui/window_menus.h"
#include "update/firmware_file.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QIcon>
#include <QLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QScreen>
#include <QScrollArea>
#include <QShowEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>

namespace ostrel {

namespace {

constexpr int kExitResult = -1; // "Exit" ends the window with this result
// What the window leaves of the screen for the frame a window manager draws: the borders' width and
// the title bar's height with the borders (a title bar is about 30 px, 45 px at a scale factor of 1.5).
constexpr int kFrameAllowancePx = 16;
constexpr int kTitleAllowancePx = 48;
// The smallest window: the menu, a part of the console and the status bar; the rest scrolls.
constexpr int kMinimumWidthPx = 480;
constexpr int kMinimumHeightPx = 320;

} // namespace

MainWindow::MainWindow(AppProfile& profile, QWidget* parent)
    : QDialog(parent), QtDialogHost(this), profile_(profile), dlg_(*this, profile),
      blocker_(std::make_unique<InputBlocker>(this)) {
    InitGuiResources();
    setObjectName("OstrelTerminalMain");
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    QIcon icon;
    for (const char* file : {":/ostrel/icon-32.png", ":/ostrel/icon-64.png", ":/ostrel/icon-256.png"}) {
        icon.addFile(file);
    }
    setWindowIcon(icon);
    setWindowTitle(FromStd(dlg_.windowTitle));
    BuildUi();
    qApp->installEventFilter(blocker_.get());
    // An idle window wakes for nothing, a blinking cursor included.
    new CursorBlinkLimit(this);
    dlg_.SetConsoleView([this](bool receiveWindow) { console_->PushConsole(receiveWindow); });
    dlg_.SetReceiveUpdateView([this](bool receiveWindow) { console_->ScheduleConsole(receiveWindow); });
    // The command line takes the keyboard with its text selected: typing replaces the last command,
    // Return sends it again, as after "Send Cmd".
    dlg_.SetCommandLineFocus([this] {
        console_->CommandEdit()->setFocus();
        console_->CommandEdit()->selectAll();
    });
}

MainWindow::~MainWindow() {
    dlg_.Link().SetOpenStateCallback({});
    qApp->removeEventFilter(blocker_.get());
}

void MainWindow::Initialize(const std::string& startupPort) {
    if (!startupPort.empty()) {
        dlg_.SetStartupPort(startupPort);
    }
    dlg_.OnInitDialog();
    setWindowTitle(FromStd(dlg_.windowTitle));
    console_->RefillPortBox();
    // The View choices the profile kept (the stamps are the dialog's own).
    console_->ShowHexView(dlg_.HexViewShown());
    UpdateData(false);
    dlg_.FocusCommandLine();
}

void MainWindow::showEvent(QShowEvent* event) {
    // The first time: as large as the content, or as the screen allows (a window's first size is
    // otherwise at most two thirds of the screen, scrolling what would have fit). Only now are the
    // content's fonts and style sheet applied everywhere, so its size is final. A size given before
    // (resize) is kept.
    if (!sizedOnce_ && !event->spontaneous() && !testAttribute(Qt::WA_Resized)) {
        sizedOnce_ = true;
        resize(sizeHint());
        // Centred again for the new size, its title bar on the screen: the dialog was centred for its
        // earlier size, and a window manager moves a window that reaches past the screen's foot up,
        // title bar first.
        if (const QScreen* screen = this->screen()) {
            const QRect free = screen->availableGeometry();
            // Half the title bar's allowance more: the position may be taken as the frame's (the
            // title bar then sits below it) or as the client area's (then above it); either way the
            // title bar and the foot stay on the screen.
            move(free.x() + std::max(0, (free.width() - width() - kFrameAllowancePx) / 2),
                 free.y() + std::max(0, (free.height() - height() - kTitleAllowancePx) / 2) +
                     kTitleAllowancePx / 2);
        }
    }
    QDialog::showEvent(event);
}

// --- building the window ---

void MainWindow::BuildUi() {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* bar = new QMenuBar(this);
    outer->setMenuBar(bar);

    // The console and the panel scroll together inside the window: a screen smaller than the window
    // (a laptop, a large scale factor) still reaches every control, and the status bar stays in view.
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName("contentScroll");
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setBackgroundRole(QPalette::Window);
    // Scrolled by wheel, bars and the focus moving on; the command line keeps the lead of the tab order.
    scroll_->setFocusPolicy(Qt::NoFocus);
    content_ = new QWidget(scroll_);
    content_->setObjectName("content");
    auto* grid = new QGridLayout(content_);
    grid->setContentsMargins(8, 4, 8, 4);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(8);
    console_ = new ConsoleView(dlg_, content_);
    grid->addWidget(console_, 0, 0);
    // Once the console is there: its tools are in the menus.
    BuildMenu(bar);
    panel_ = new PanelLayout(dlg_, content_,
                             [this](PanelLayout::Operation operation) { RunOperation(operation); });
    grid->addWidget(panel_->BuildFirstColumn(), 0, 1, Qt::AlignTop);
    grid->addWidget(panel_->BuildSecondColumn(), 0, 2, 2, 1, Qt::AlignTop);
    grid->addWidget(panel_->BuildSerialOutput(), 1, 0, 1, 2);
    grid->setColumnStretch(0, 1);
    grid->setRowStretch(0, 1);
    scroll_->setWidget(content_);
    outer->addWidget(scroll_, 1);
    ApplyDarkScheme(this, content_, bar);

    statusBar_ = new StatusBarView(dlg_, this);
    statusBar_->SetTrafficAction(trafficAction_);
    outer->addWidget(statusBar_);
    console_->SetPortChangedHandler([this] { RefreshStatusBar(); });
    // The receive thread's report of a lost or reopened port: the port box and the status bar follow.
    dlg_.Link().SetOpenStateCallback([this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
                dlg_.OnLinkStateChanged();
                console_->RefillPortBox();
                RefreshStatusBar();
            },
            Qt::QueuedConnection);
    });
    // Compact frames, so that the window fits a laptop screen with every hidden group revealed.
    for (QGroupBox* box : findChildren<QGroupBox*>()) {
        if (QLayout* inner = box->layout()) {
            inner->setContentsMargins(8, 4, 8, 4);
            inner->setSpacing(3);
        }
    }
}

QSize MainWindow::sizeHint() const {
    // The whole content without scroll bars, as far as the screen allows: the scroll area's own hint
    // is a fixed small size.
    // The style sheet's padding and fonts count, also before the window was first shown.
    content_->ensurePolished();
    const QSize content = content_->sizeHint();
    const QWidget* bar = layout()->menuBar();
    const int chrome = (bar ? bar->sizeHint().height() : 0) + statusBar_->sizeHint().height();
    QSize wanted(content.width(), content.height() + chrome);
    if (const QScreen* screen = this->screen()) {
        // The frame the window manager adds around the window is not known before it is shown; a title
        // bar and borders take about this much.
        const QSize available =
            screen->availableGeometry().size() - QSize(kFrameAllowancePx, kTitleAllowancePx);
        wanted = wanted.boundedTo(available);
    }
    return wanted;
}

QSize MainWindow::minimumSizeHint() const {
    return {kMinimumWidthPx, kMinimumHeightPx};
}

void MainWindow::BuildMenu(QMenuBar* bar) {
    FileMenuHandlers handlers;
    handlers.about = [this] {
        ShowAboutBox(this);
        dlg_.FocusCommandLine();
    };
    handlers.update = [this] { OnUpdateReader(); };
    handlers.trafficLog = [this] {
        dlg_.OnTrafficLog();
        RefreshStatusBar();
    };
    handlers.exit = [this] {
        setResult(kExitResult);
        close();
    };
    handlers.guide = [this] {
        if (const Status opened = guideOpener_(GuideIndexPath()); !opened) {
            ErrorBox(Describe(opened.error()));
        }
    };
    const FileMenuActions actions = AddWindowMenus(bar, console_, dlg_, this, handlers);
    aboutAction_ = actions.about;
    trafficAction_ = actions.trafficLog;
    guideAction_ = actions.guide;
}

QLineEdit* MainWindow::CommandEdit() const {
    return console_->CommandEdit();
}
QPushButton* MainWindow::SendButton() const {
    return console_->SendButton();
}
QPlainTextEdit* MainWindow::ReceiveWindow() const {
    return console_->ReceiveWindow();
}
QLineEdit* MainWindow::TransmitLine() const {
    return console_->TransmitLine();
}
QLineEdit* MainWindow::ReceiveLine() const {
    return console_->ReceiveLine();
}
QString MainWindow::StatusText() const {
    return statusBar_->LinkText();
}

QString MainWindow::TrafficStatusText() const {
    return statusBar_->TrafficText();
}

void MainWindow::RefreshStatusBar() {
    statusBar_->Refresh();
}

QComboBox* MainWindow::PortBox() const {
    return console_->PortBox();
}
QWidget* MainWindow::WidgetFor(const Control& control) const {
    return panel_->WidgetFor(control);
}

// --- data exchange ---

void MainWindow::UpdateData(bool saveAndValidate) {
    if (saveAndValidate) {
        panel_->Pull();
        console_->Pull();
        return;
    }
    panel_->Push();
    console_->Push();
    RefreshStatusBar();
}

// --- host services ---

int MainWindow::MessageBox(const std::string& text, const std::string& caption, MsgIcon icon) {
    if (ReportingToStderr()) {
        // Nobody may be at the screen: the report goes where a service manager or terminal keeps it.
        return QtDialogHost::MessageBox(text, caption, icon);
    }
    const int answer =
        messageAnswer_ ? messageAnswer_(text, caption, icon) : QtDialogHost::MessageBox(text, caption, icon);
    // A box may report what the status bar shows (a failed open, a traffic log that stopped itself).
    RefreshStatusBar();
    return answer;
}

std::optional<std::string> MainWindow::ChooseFile(const FileDialogRequest& request) {
    if (fileAnswer_) {
        return fileAnswer_(request);
    }
    return QtDialogHost::ChooseFile(request);
}

bool MainWindow::ConfigurePort(const std::string& portName, ComSettings& settings) {
    if (portAnswer_) {
        return portAnswer_(portName, settings);
    }
    PortSettingsDialog dialog(FromStd(portName), settings, this);
    if (dialog.exec() != QDialog::Accepted) {
        return false;
    }
    settings = dialog.Settings();
    return true;
}

// --- operations and closing ---

void MainWindow::RunOperation(void (COstrelTerminalDlg::*operation)()) {
    if (dlg_.Busy()) {
        return;
    }
    const bool ran = dlg_.Activity().RunOperation(
        [this, operation] {
            blocker_->active = true;
            (dlg_.*operation)();
        },
        [] {
            // Input that arrived meanwhile is dropped, not replayed as clicks on a window that moved on.
            QCoreApplication::processEvents();
        });
    blocker_->active = false;
    if (!ran) {
        return;
    }
    RefreshStatusBar();
    CloseIfShutdownPending();
}

void MainWindow::OnUpdateReader() {
    if (dlg_.Busy() || !dlg_.Activity().BeginUpdate()) {
        return;
    }
    const ReaderLeft left = ShowUpdateDialog(this, dlg_.Link(), profile_, &dlg_.Traffic());
    const bool closeNow = dlg_.Activity().EndUpdate();
    if (left != ReaderLeft::AsItWas) {
        statusBar_->SetReaderInBootloader(left == ReaderLeft::InBootloader);
    }
    if (shutdownBySignal_ && left != ReaderLeft::AsItWas) {
        // Said on stderr (the boxes go there now): where the reader is and how to finish the update. A
        // reader left in its bootloader is a failure, as `ostrel flash` counts it: the exit status is 1.
        MessageBox(
            UpdateStoppedNote(left, dlg_.Link().PortName(),
                              profile_.GetProfileString(kProfileDownloadSection, kProfileDownloadPath)),
            kTitleUpdateStopped, left == ReaderLeft::InBootloader ? MsgIcon::Error : MsgIcon::Information);
    }
    console_->PushConsole(true);
    RefreshStatusBar();
    dlg_.FocusCommandLine();
    if (closeNow) {
        close();
        return;
    }
    CloseIfShutdownPending();
}

void MainWindow::ShutDownBySignal() {
    shutdownBySignal_ = true;
    dlg_.CloseUnattended();
    // Every window's boxes from now on, the update dialog's included.
    ReportToStderrFromNowOn();
    // A box or file dialog waiting for an answer gets its cancel answer, so that the code that asked
    // goes on; an update dialog is closed only while idle, as a firmware write must not stop half-way.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(widget);
        if (dialog == nullptr || dialog == this || !dialog->isVisible()) {
            continue;
        }
        if (auto* update = qobject_cast<DownloadProgressView*>(dialog)) {
            // A desktop's logout or a service manager waits seconds, not minutes: the update stops at its
            // next safe point, the dialog closes, and the window after it (OnUpdateReader).
            update->StopForShutdown();
            continue;
        }
        dialog->reject();
    }
    close();
}

void MainWindow::CloseIfShutdownPending() {
    if (shutdownBySignal_ && !dlg_.Closed()) {
        close();
    }
}

void MainWindow::reject() {
    // Esc closes the Find bar when it is open and never the window: a command typed but not sent, or a
    // second Esc meant for the bar, must not end the program.
    console_->Finder()->Close();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // The update dialog has borrowed the port: it is given back before the window may close. A running
    // update is stopped only when the user says so; the window closes once the dialog has.
    if (dlg_.Activity().RequestClose() == WindowActivity::CloseStep::StopUpdate) {
        event->ignore();
        if (shutdownBySignal_) {
            return;
        }
        for (auto* update : findChildren<DownloadProgressView*>()) {
            if (update->isVisible() && update->StopAndClose()) {
                dlg_.Activity().CloseAfterUpdate();
            }
        }
        return;
    }
    // A value typed but not yet checked is checked now, before the settings are saved with it.
    panel_->CheckFocusedField(QApplication::focusWidget());
    if (!dlg_.OnClose()) {
        event->ignore();
        return;
    }
    event->accept();
}

} // namespace ostrel
