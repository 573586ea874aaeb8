// The console column of the main window: the logo, the "COM Interface:" list with its "Config"
// button, the command line with "Send Cmd" (Up and Down recall earlier commands), the transmit and
// receive byte protocols, the receive window with its eraser and pause buttons, and the processing
// time, the hex view in the receive window's place when chosen, and the Find bar. Its state lives in the
// dialog.
#pragma once

#include "app/find_model.h"
#include "app/ostrel_terminal_dlg.h"
#include "gui/control_binding.h"

#include <QElapsedTimer>
#include <QString>
#include <QWidget>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QTimer;
class QToolButton;

namespace ostrel {

class FindBar;
class HexView;
class PortComboBox;

class ConsoleView : public QWidget {
    Q_OBJECT
  public:
    // Builds the column's widgets; the command line is created first, so it leads the tab order.
    ConsoleView(COstrelTerminalDlg& dlg, QWidget* parent);
    ~ConsoleView() override;

    // Data exchange of the console: the command line into the dialog...
    void Pull();
    // ...and the dialog's command line, switches and console texts out to the widgets.
    void Push();
    // Shows the byte protocols and processing time, and the receive text when receiveWindow, now.
    void PushConsole(bool receiveWindow);
    // The same for a receive update (lines arrived), at most every kRepaintMs: an update that comes
    // sooner after the last repaint is gathered into one repaint at the end of that interval, so a
    // flood of lines cannot keep the window busy. While updates keep coming that fast (the last repaint
    // was such a gathered one), the interval is kSteadyRepaintMs.
    void ScheduleConsole(bool receiveWindow);
    // Shows the port list's entries and selection.
    void RefillPortBox();
    // Called after the user picked a port or changed its line settings.
    void SetPortChangedHandler(std::function<void()> handler) { portChanged_ = std::move(handler); }

    QLineEdit* CommandEdit() const { return command_; }
    QPushButton* SendButton() const { return send_; }
    QPlainTextEdit* ReceiveWindow() const { return receive_; }
    QLineEdit* TransmitLine() const { return txLine_; }
    QLineEdit* ReceiveLine() const { return rxLine_; }
    QComboBox* PortBox() const;
    HexView* HexWindow() const { return hex_; }
    FindBar* Finder() const { return find_; }

    // Shows the hex view (true) or the receive text in the console's pane.
    void ShowHexView(bool on);
    bool HexViewShown() const;
    // The pane shown: the receive window or the hex view.
    QPlainTextEdit* ShownPane() const;
    // The console's text size in points: the dialog's choice, else the console font's own.
    int FontPoints() const;
    // Makes the console's text steps points larger (smaller when negative), within the sizes the
    // profile takes; the dialog keeps the size for the profile.
    void ChangeFontSize(int steps);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

    // The shortest time between two repaints of the console, about the pace of a display.
    static constexpr int kRepaintMs = 50;
    // The same while lines stream in without a pause: each repaint then replaces most of what the pane
    // shows, faster than anyone reads it, and the repaints were most of the window's work. A reply to
    // a command in a quiet console still shows at once.
    static constexpr int kSteadyRepaintMs = 100;

  private:
    // Shows what the pending updates asked for, now; gathered: at the end of an interval.
    void Repaint(bool gathered = false);
    void ShowReceiveText();
    // Turns the receive window's text from shownReceive_ into text by cutting its front and adding to
    // its end; false (nothing changed) when text is not shownReceive_ trimmed and extended.
    bool ShowByAppending(const QString& text);
    // Scrolls the shown pane to its newest line, so that it follows new lines again.
    void FollowNewest();
    void UpdatePauseImage();
    void ApplyFontSize();
    // Whether pane is scrolled to its end, so that new lines should keep it there.
    static bool AtEnd(const QPlainTextEdit* pane);

    COstrelTerminalDlg& dlg_;
    ControlBindings portBinding_; // the "COM Interface:" list, refreshed on its own
    QLineEdit* command_ = nullptr;
    QPushButton* send_ = nullptr;
    QPlainTextEdit* receive_ = nullptr;
    HexView* hex_ = nullptr;
    QStackedWidget* panes_ = nullptr; // the receive window or the hex view
    FindBar* find_ = nullptr;
    QString shownReceive_; // what the receive window was last given, to tell typing from updates
    // The Find bar selected a match: the pane keeps it in view until the bar closes.
    FindHold findHold_{[this](bool holding) { dlg_.OnFindHold(holding); }};
    // Find was closed: the pane follows the newest line whatever its scroll position, until the user
    // scrolls it or moves in it.
    bool follow_ = false;
    QTimer* repaintTimer_ = nullptr;
    QElapsedTimer sinceRepaint_;
    bool receivePending_ = false; // a gathered update asked for the receive text
    bool steady_ = false;         // the last repaint was a gathered one: updates keep coming
    QLineEdit* txLine_ = nullptr; // the transmit byte protocol
    QLineEdit* rxLine_ = nullptr; // the receive byte protocol
    QLineEdit* processingTime_ = nullptr;
    QCheckBox* logTime_ = nullptr;
    QToolButton* pause_ = nullptr;
    QPushButton* connect_ = nullptr; // "Connect" or "Disconnect", as the link is
    QCheckBox* dtr_ = nullptr;       // the modem lines of the port in use
    QCheckBox* rts_ = nullptr;
    QPushButton* break_ = nullptr;    // a break on the line of the port in use
    QComboBox* lineEnding_ = nullptr; // the command line's line ending
    QCheckBox* hexInput_ = nullptr;   // the command line holds hex bytes
    PortComboBox* portBox_ = nullptr;
    std::function<void()> portChanged_;
};

} // namespace ostrel
