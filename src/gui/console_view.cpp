#include "gui/console_view.h"

#include "gui/console_pane.h"
#include "gui/dark_scheme.h"
#include "gui/find_bar.h"
#include "gui/hex_view.h"
#include "gui/scenario_runner.h"
#include "settings/console_profile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace ostrel {

namespace {

// The port box's width in characters: a name and a short description such as "virtual reader".
constexpr int kPortBoxCharacters = 32;

// The receive text ends lines with CR LF; the window shows plain line breaks.
QString ToWindowText(const std::string& text) {
    QString s = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    s.replace("\r\n", "\n");
    s.replace('\r', '\n');
    return s;
}

// A byte protocol line: read-only and as wide as the layout makes it, whatever its text, so a long
// reply or command never widens the window. The text scrolls and can be selected and copied; the
// tooltip shows it whole.
QLineEdit* NewByteProtocolLine(QWidget* parent) {
    auto* line = new QLineEdit(parent);
    line->setObjectName("byteProtocol");
    line->setReadOnly(true);
    line->setFont(ConsoleFont());
    // Clicks select and copy; Tab passes it by, so the tab order stays as it was.
    line->setFocusPolicy(Qt::ClickFocus);
    line->setMinimumWidth(0);
    line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    return line;
}

void ShowByteProtocol(QLineEdit* line, const QString& text) {
    if (line->text() == text) {
        return;
    }
    line->setText(text);
    line->setToolTip(text);
    // The start of the protocol shows first, as it was sent.
    line->setCursorPosition(0);
}

} // namespace

// Opens the list only after asking for a fresh one, so ports plugged in meanwhile show.
class PortComboBox : public QComboBox {
  public:
    using QComboBox::QComboBox;
    std::function<void()> aboutToShow;
    void showPopup() override {
        if (aboutToShow) {
            aboutToShow();
        }
        QComboBox::showPopup();
    }
};

ConsoleView::ConsoleView(COstrelTerminalDlg& dlg, QWidget* parent) : QWidget(parent), dlg_(dlg) {
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    // Created first: the tab order follows creation, and the command line leads it.
    command_ = new QLineEdit(this);
    send_ = new QPushButton(LabelOf(WindowLabel::SendCmd), this);
    NameControl(command_, "command");
    NameControl(send_, "send");

    auto* logo = new QLabel(this);
    logo->setPixmap(QPixmap(":/ostrel/logo.png"));
    v->addWidget(logo);

    auto* portRow = new QHBoxLayout;
    auto* portLabel = new QLabel(LabelOf(WindowLabel::PortList), this);
    portRow->addWidget(portLabel);
    portBox_ = new PortComboBox(this);
    // Its access letter (Alt+I) takes the keyboard to the list, as on Windows.
    portLabel->setBuddy(portBox_);
    portBox_->setMinimumWidth(160);
    // Entries carry a description (a USB adapter's product can be long): the box keeps a fixed width,
    // and its open list is as wide as its longest entry.
    portBox_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    portBox_->setMinimumContentsLength(kPortBoxCharacters);
    // The list is always white with black text, whatever the scheme around it.
    portBox_->setStyleSheet("QComboBox { background: white; color: black; }");
    // After the port in use changed or was opened or closed: the list, the button and the status bar.
    auto linkChanged = [this] {
        RefillPortBox();
        if (portChanged_) {
            portChanged_();
        }
    };
    portBox_->aboutToShow = [this] {
        dlg_.OnDropDownComPort();
        RefillPortBox();
    };
    connect(portBox_, qOverload<int>(&QComboBox::activated), this, [this, linkChanged](int index) {
        if (index >= dlg_.Ports().GetCount()) {
            // The last entry, "Network port...": asks for the name, then opens it as a picked port.
            bool ok = false;
            // Over the window, not the console: the console's dark style sheet would reach the dialog
            // and draw its prompt white on the dialog's light face.
            const QString text = QInputDialog::getText(
                window(), tr("Network port"), tr("Port name (rfc2217://HOST:PORT or socket://HOST:PORT):"),
                QLineEdit::Normal, QString(), &ok);
            if (ok && !text.trimmed().isEmpty()) {
                dlg_.OnNetworkPort(text.trimmed().toStdString());
            }
        } else {
            dlg_.OnSelChangeComPort(index);
        }
        linkChanged();
    });
    portBinding_.Bind(dlg_.Ports(), portBox_);
    RefillPortBox();
    portRow->addWidget(portBox_);
    auto* config = new QPushButton(LabelOf(WindowLabel::Config), this);
    NameControl(config, "config");
    NameControl(portBox_, "port-list");
    config->setAutoDefault(false);
    connect(config, &QPushButton::clicked, this, [this] {
        dlg_.OnConfigComPort();
        if (portChanged_) {
            portChanged_();
        }
    });
    portRow->addWidget(config);
    connect_ = new QPushButton(this);
    NameControl(connect_, "connect");
    connect_->setAutoDefault(false);
    connect(connect_, &QPushButton::clicked, this, [this, linkChanged] {
        if (dlg_.Connected()) {
            dlg_.OnDisconnect();
        } else {
            dlg_.OnConnect();
        }
        linkChanged();
    });
    portRow->addWidget(connect_);
    portRow->addStretch(1);
    v->addLayout(portRow);

    auto* commandRow = new QHBoxLayout;
    command_->setFont(ConsoleFont());
    command_->installEventFilter(this);
    // Typing ends a recall: the next Up starts again from the newest command.
    connect(command_, &QLineEdit::textEdited, this, [this] { dlg_.History().EndRecall(); });
    commandRow->addWidget(command_, 1);
    send_->setDefault(true);
    connect(send_, &QPushButton::clicked, this, [this, linkChanged] {
        const bool wasConnected = dlg_.Connected();
        const bool sent = dlg_.OnSendCmd();
        if (dlg_.Connected() != wasConnected) {
            linkChanged(); // a send after Disconnect opened the port again: the window says so
        }
        if (sent) {
            // The command stays, selected: Enter sends it again, typing replaces it.
            command_->selectAll();
            command_->setFocus();
        }
    });
    commandRow->addWidget(send_);
    // How the command line goes out: its line ending, or the hex bytes typed.
    lineEnding_ = new QComboBox(this);
    lineEnding_->setObjectName("lineEnding");
    lineEnding_->setToolTip(tr("Line ending sent after the command"));
    for (const LineEnding ending : kLineEndings) {
        lineEnding_->addItem(QString::fromLatin1(LineEndingName(ending)));
    }
    commandRow->addWidget(lineEnding_);
    hexInput_ = new QCheckBox(LabelOf(WindowLabel::HexInput), this);
    hexInput_->setObjectName("hexInput");
    hexInput_->setToolTip(tr("Send the command line as hex bytes (02 56 45 52 0D), nothing added"));
    connect(hexInput_, &QCheckBox::toggled, lineEnding_, &QWidget::setDisabled);
    commandRow->addWidget(hexInput_);
    v->addLayout(commandRow);

    v->addWidget(new QLabel(tr("Transmit Byte Protocol:"), this));
    txLine_ = NewByteProtocolLine(this);
    v->addWidget(txLine_);
    v->addWidget(new QLabel(tr("Receive Byte Protocol:"), this));
    rxLine_ = NewByteProtocolLine(this);
    v->addWidget(rxLine_);

    auto* receiveRow = new QHBoxLayout;
    receiveRow->addWidget(new QLabel(tr("Receive ASCII Data:"), this));
    receiveRow->addStretch(1);
    // The modem lines, live: a reader that resets on DTR, an adapter that powers it from RTS.
    for (const bool dtr : {true, false}) {
        auto* line = new QCheckBox(dtr ? tr("DTR") : tr("RTS"), this);
        line->setObjectName(dtr ? "dtr" : "rts");
        connect(line, &QCheckBox::clicked, this, [this, line, dtr](bool on) {
            dlg_.OnModemLine(dtr, on);
            line->setChecked(dlg_.ModemLineOn(dtr));
            if (portChanged_) {
                portChanged_();
            }
        });
        (dtr ? dtr_ : rts_) = line;
        receiveRow->addWidget(line);
    }
    break_ = new QPushButton(LabelOf(WindowLabel::Break), this);
    break_->setObjectName("sendBreak");
    break_->setToolTip(tr("Holds the line in its break state for %1 ms").arg(kBreakMs));
    connect(break_, &QPushButton::clicked, this, [this] { dlg_.OnSendBreak(); });
    receiveRow->addWidget(break_);

    auto* eraser = new QToolButton(this);
    eraser->setObjectName("clearReceive");
    eraser->setIcon(QIcon(":/ostrel/eraser.png"));
    eraser->setIconSize(QSize(20, 20));
    connect(eraser, &QToolButton::clicked, this, [this] { dlg_.OnClearReceive(); });
    receiveRow->addWidget(eraser);
    pause_ = new QToolButton(this);
    pause_->setObjectName("pauseDisplay");
    pause_->setIconSize(QSize(20, 20));
    connect(pause_, &QToolButton::clicked, this, [this] {
        dlg_.OnPauseDisplay();
        UpdatePauseImage();
    });
    receiveRow->addWidget(pause_);
    UpdatePauseImage();
    v->addLayout(receiveRow);

    receive_ = new ConsolePane(this);
    NameControl(receive_, "receive");
    receive_->setFont(ConsoleFont());
    receive_->setLineWrapMode(QPlainTextEdit::NoWrap);
    receive_->setMinimumSize(520, 240);
    // What the reader sent, never what was typed: read-only, selected and copied by mouse or keys once
    // clicked, and passed by Tab (commands go through the command line).
    receive_->setReadOnly(true);
    receive_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    receive_->setFocusPolicy(Qt::ClickFocus);
    receive_->setTabChangesFocus(true);
    receive_->installEventFilter(this);
    hex_ = new HexView(this);
    hex_->setFont(ConsoleFont());
    panes_ = new QStackedWidget(this);
    panes_->addWidget(receive_);
    panes_->addWidget(hex_);
    v->addWidget(panes_, 1);
    find_ = new FindBar([this] { return ShownPane(); }, this);
    // A match found stays in view while lines stream in, and the receive text keeps its line; closing
    // the bar follows the newest line again.
    find_->SetFoundHandler([this] { findHold_.Matched(); });
    find_->SetClosedHandler([this] {
        follow_ = true;
        findHold_.Closed();
        FollowNewest();
        dlg_.FocusCommandLine();
    });
    // Scrolled by the user: the pane stays where the user leaves it (and follows again at the end).
    connect(receive_->verticalScrollBar(), &QScrollBar::actionTriggered, this, [this] { follow_ = false; });
    v->addWidget(find_);

    auto* logRow = new QHBoxLayout;
    logTime_ = new QCheckBox(LabelOf(WindowLabel::LogProcessingTime), this);
    connect(logTime_, &QCheckBox::clicked, this, [this] {
        dlg_.OnLogProcessingTime();
        logTime_->setChecked(dlg_.Console().LogProcessingTime());
    });
    logRow->addWidget(logTime_);
    // A read-only field drawn as a label: a label's new text asks the whole window for a new layout,
    // which at every repaint of a busy console cost more than the text itself.
    processingTime_ = new QLineEdit(this);
    processingTime_->setObjectName("processingTime");
    processingTime_->setReadOnly(true);
    processingTime_->setFrame(false);
    processingTime_->setFocusPolicy(Qt::NoFocus);
    processingTime_->setFont(ConsoleFont());
    processingTime_->setFixedWidth(110);
    logRow->addWidget(processingTime_);
    logRow->addStretch(1);
    v->addLayout(logRow);

    repaintTimer_ = new QTimer(this);
    repaintTimer_->setSingleShot(true);
    connect(repaintTimer_, &QTimer::timeout, this, [this] { Repaint(true); });
}

ConsoleView::~ConsoleView() = default;

QComboBox* ConsoleView::PortBox() const {
    return portBox_;
}

void ConsoleView::Pull() {
    dlg_.commandText = ToStd(command_->text());
    dlg_.lineEnding = kLineEndings[std::max(0, lineEnding_->currentIndex())];
    dlg_.hexInput = hexInput_->isChecked();
}

void ConsoleView::Push() {
    if (command_->text() != FromStd(dlg_.commandText)) {
        command_->setText(FromStd(dlg_.commandText));
    }
    logTime_->setChecked(dlg_.Console().LogProcessingTime());
    for (int i = 0; i < lineEnding_->count(); ++i) {
        if (kLineEndings[i] == dlg_.lineEnding) {
            lineEnding_->setCurrentIndex(i);
        }
    }
    hexInput_->setChecked(dlg_.hexInput);
    UpdatePauseImage();
    ApplyFontSize();
    // An explicit refresh shows the state at once.
    receivePending_ = true;
    Repaint();
}

bool ConsoleView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == command_ && event->type() == QEvent::KeyPress) {
        const auto key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            CommandHistory& history = dlg_.History();
            const auto recalled =
                key == Qt::Key_Up ? history.Older(ToStd(command_->text())) : history.Newer();
            if (recalled) {
                command_->setText(FromStd(*recalled));
            }
            return true;
        }
    }
    if (watched == receive_ && event->type() == QEvent::KeyPress) {
        const auto key = static_cast<QKeyEvent*>(event)->key();
        // The receive window takes no Return: Enter presses "Send Cmd" as elsewhere in the window.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            send_->click();
            return true;
        }
        follow_ = false; // moving in the pane: it stays where the user goes
    }
    return QWidget::eventFilter(watched, event);
}

void ConsoleView::PushConsole(bool receiveWindow) {
    receivePending_ = receivePending_ || receiveWindow;
    Repaint();
}

void ConsoleView::ScheduleConsole(bool receiveWindow) {
    receivePending_ = receivePending_ || receiveWindow;
    if (repaintTimer_->isActive()) {
        return; // the repaint already due shows this update too
    }
    const int interval = steady_ ? kSteadyRepaintMs : kRepaintMs;
    const qint64 since = sinceRepaint_.isValid() ? sinceRepaint_.elapsed() : interval;
    if (since >= interval) {
        Repaint();
        return;
    }
    repaintTimer_->start(static_cast<int>(interval - since));
}

void ConsoleView::Repaint(bool gathered) {
    steady_ = gathered;
    dlg_.ReceiveUpdateTaken();
    repaintTimer_->stop();
    sinceRepaint_.start();
    ConsoleLog& console = dlg_.Console();
    // The hidden pane costs nothing; it catches up when shown. (Laying out text nobody sees was half
    // the window's work with the hex view shown.)
    if (receivePending_ && !HexViewShown()) {
        receivePending_ = false;
        ShowReceiveText();
    }
    // The hidden pane costs nothing; it catches up when shown.
    if (HexViewShown()) {
        hex_->Refresh(dlg_.HexLog());
    }
    ShowByteProtocol(txLine_, FromStd(console.TransmitByteProtocol()));
    ShowByteProtocol(rxLine_, FromStd(console.ReceiveByteProtocol()));
    if (const QString time = FromStd(console.ProcessingTimeText()); processingTime_->text() != time) {
        processingTime_->setText(time);
    }
}

void ConsoleView::ShowReceiveText() {
    const QString text = ToWindowText(dlg_.Console().ShownText());
    if (text == shownReceive_) {
        return;
    }
    // Setting the text ourselves is not typing: no notification goes to the dialog.
    const QSignalBlocker block(receive_);
    // Scrolled back (reading, or a match of Find in view), the window stays where the user is; a match
    // Find holds stays in view as the front is trimmed and lines are added.
    const bool following = !findHold_.Holding() && (follow_ || AtEnd(receive_));
    if (!ShowByAppending(text)) {
        receive_->setPlainText(text);
    }
    shownReceive_ = text;
    if (following) {
        receive_->moveCursor(QTextCursor::End);
        receive_->verticalScrollBar()->setValue(receive_->verticalScrollBar()->maximum());
    } else if (findHold_.Holding()) {
        receive_->ensureCursorVisible();
    }
}

void ConsoleView::FollowNewest() {
    QPlainTextEdit* pane = ShownPane();
    pane->moveCursor(QTextCursor::End);
    pane->verticalScrollBar()->setValue(pane->verticalScrollBar()->maximum());
}

void ConsoleView::RefillPortBox() {
    // The link's controls follow it (they are made after the list's first fill).
    if (connect_ != nullptr && dtr_ != nullptr && rts_ != nullptr && break_ != nullptr) {
        connect_->setText(LabelOf(dlg_.Connected() ? WindowLabel::Disconnect : WindowLabel::Connect));
        break_->setEnabled(dlg_.Connected());
        dtr_->setChecked(dlg_.ModemLineOn(true));
        rts_->setChecked(dlg_.ModemLineOn(false));
    }
    portBinding_.Push();
    const QSignalBlocker block(portBox_);
    portBox_->addItem(LabelOf(WindowLabel::NetworkPort));
}

bool ConsoleView::AtEnd(const QPlainTextEdit* pane) {
    const QScrollBar* bar = pane->verticalScrollBar();
    return bar->value() == bar->maximum();
}

void ConsoleView::ShowHexView(bool on) {
    panes_->setCurrentWidget(on ? static_cast<QWidget*>(hex_) : receive_);
    if (!on) {
        receivePending_ = true;
        Repaint();
    }
    if (on) {
        hex_->Refresh(dlg_.HexLog());
    }
}

bool ConsoleView::HexViewShown() const {
    return panes_->currentWidget() == hex_;
}

QPlainTextEdit* ConsoleView::ShownPane() const {
    return HexViewShown() ? static_cast<QPlainTextEdit*>(hex_) : receive_;
}

int ConsoleView::FontPoints() const {
    const int chosen = dlg_.ConsoleFontSize();
    return chosen != 0 ? chosen : ConsoleFont().pointSize();
}

void ConsoleView::ChangeFontSize(int steps) {
    dlg_.SetConsoleFontSize(std::clamp(FontPoints() + steps, kConsoleFontMinPoints, kConsoleFontMaxPoints));
    ApplyFontSize();
}

void ConsoleView::ApplyFontSize() {
    QFont font = ConsoleFont();
    font.setPointSize(FontPoints());
    for (QPlainTextEdit* pane : {receive_, static_cast<QPlainTextEdit*>(hex_)}) {
        if (pane->font() != font) {
            pane->setFont(font);
        }
    }
}

void ConsoleView::UpdatePauseImage() {
    const bool paused = dlg_.Console().DisplayPaused();
    pause_->setIcon(QIcon(paused ? ":/ostrel/play.png" : ":/ostrel/pause.png"));
    pause_->setProperty("paused", paused);
}

} // namespace ostrel
