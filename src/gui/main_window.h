// The main window's Qt view and host: it assembles the console view on the left, the panel layout (two
// columns of group frames and the "serial output" strip) and the File menu, and blocks input while a
// reader operation runs. All state lives in COstrelTerminalDlg; UpdateData copies it to and from the
// widgets through the console view and the panel layout.
#pragma once

#include "app/ostrel_terminal_dlg.h"
#include "gui/guide_opener.h"
#include "gui/qt_dialog_host.h"

#include <QDialog>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenuBar;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QTimer;
class QStatusBar;

namespace ostrel {

class ConsoleView;
class InputBlocker;
class PanelLayout;
class StatusBarView;

class MainWindow : public QDialog, public QtDialogHost {
    Q_OBJECT
  public:
    explicit MainWindow(AppProfile& profile, QWidget* parent = nullptr);
    ~MainWindow() override;

    // Runs the dialog's start-up; call once before showing. startupPort: a port chosen on the
    // command line (empty: the remembered one).
    void Initialize(const std::string& startupPort = {});

    COstrelTerminalDlg& Dialog() { return dlg_; }

    // --- DialogHost (the rest comes from QtDialogHost) ---
    int MessageBox(const std::string& text, const std::string& caption, MsgIcon icon) override;
    void UpdateData(bool saveAndValidate) override;
    bool ConfigurePort(const std::string& portName, ComSettings& settings) override;
    std::optional<std::string> ChooseFile(const FileDialogRequest& request) override;

    // Answers message boxes instead of showing them (tests, which cannot press buttons in a modal box).
    void SetMessageBoxAnswer(std::function<int(const std::string&, const std::string&, MsgIcon)> answer) {
        messageAnswer_ = std::move(answer);
    }
    // Answers file dialogs instead of showing them (tests).
    void SetFileDialogAnswer(std::function<std::optional<std::string>(const FileDialogRequest&)> answer) {
        fileAnswer_ = std::move(answer);
    }
    // Answers the port settings dialog instead of showing it (tests).
    void SetPortDialogAnswer(std::function<bool(const std::string&, ComSettings&)> answer) {
        portAnswer_ = std::move(answer);
    }

    // Widgets, for tests.
    QLineEdit* CommandEdit() const;
    QPushButton* SendButton() const;
    QPlainTextEdit* ReceiveWindow() const;
    QLineEdit* TransmitLine() const;
    QLineEdit* ReceiveLine() const;
    QComboBox* PortBox() const;
    // The widget standing for a panel control (check box, radio button or edit field).
    QWidget* WidgetFor(const Control& control) const;
    QAction* AboutAction() const { return aboutAction_; }
    // Help > "Technician's guide": opens GuideIndexPath() with the guide opener.
    QAction* GuideAction() const { return guideAction_; }
    // Opens the guide with opener instead of the desktop's browser (tests).
    void SetGuideOpener(GuideOpener opener) { guideOpener_ = std::move(opener); }
    // "Log traffic to file..." (its text is "Stop traffic log" while a log runs).
    QAction* TrafficLogAction() const { return trafficAction_; }
    // The status bar's text: port name, line settings and the link's state.
    QString StatusText() const;
    // The status bar's traffic log part: "traffic log: FILE" while a log runs, else empty.
    QString TrafficStatusText() const;

    // A shutdown asked for by a signal (SIGTERM, SIGINT, SIGHUP): nobody may be there to answer, so from
    // now on message boxes are written to stderr instead of shown, dialogs waiting for an answer are
    // dismissed (an update dialog only while no update runs), and the window closes the ordinary way:
    // at once, or as soon as a running reader operation or firmware update has ended.
    void ShutDownBySignal();
    bool ShutdownRequested() const { return shutdownBySignal_; }
    // Whether a failure was written to stderr during that shutdown (the program's exit status).
    bool ShutdownFailed() const { return ErrorReportedToStderr(); }

    void reject() override; // Esc closes the Find bar, never the window
    // The whole console and panel without scroll bars where the screen has room; else the screen's
    // free area less a window manager's frame (the rest scrolls).
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    void BuildUi();
    void BuildMenu(QMenuBar* bar);
    // Runs a reader operation: the window keeps painting but takes no input until it ends.
    void RunOperation(void (COstrelTerminalDlg::*operation)());
    void OnUpdateReader();
    // Shows the link's port, line settings and state in the status bar, and whether the traffic log runs.
    void RefreshStatusBar();
    // Closes the window if a shutdown by signal waits for the end of an operation or update.
    void CloseIfShutdownPending();

    AppProfile& profile_;
    COstrelTerminalDlg dlg_;
    std::unique_ptr<InputBlocker> blocker_;
    std::function<int(const std::string&, const std::string&, MsgIcon)> messageAnswer_;
    std::function<bool(const std::string&, ComSettings&)> portAnswer_;
    std::function<std::optional<std::string>(const FileDialogRequest&)> fileAnswer_;
    GuideOpener guideOpener_ = DesktopGuideOpener();
    QScrollArea* scroll_ = nullptr;  // around the console and the panel
    QWidget* content_ = nullptr;     // the console and the panel: the dark scheme's controls
    ConsoleView* console_ = nullptr; // the left column
    PanelLayout* panel_ = nullptr;   // the reader settings panel
    QAction* aboutAction_ = nullptr;
    StatusBarView* statusBar_ = nullptr;
    QAction* trafficAction_ = nullptr;
    QAction* guideAction_ = nullptr;
    bool sizedOnce_ = false; // the first show has sized the window to its content
    bool shutdownBySignal_ = false;
};

} // namespace ostrel
