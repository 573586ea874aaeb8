// The main window's Qt view and host: the console on the left, the reader settings panel on the right
// in two columns of group frames, the "serial output" strip at the bottom, the File menu. All state
// lives in COstrelTerminalDlg; UpdateData copies it to and from the widgets.
#pragma once

#include "app/ostrel_terminal_dlg.h"
#include "gui/control_binding.h"
#include "gui/qt_dialog_host.h"

#include <QDialog>
#include <QPointer>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QToolButton;
class QMenuBar;
class QAction;

namespace ostrel {

class InputBlocker;

// The "COM Interface:" list: asks for a refill each time it is opened.
class PortComboBox;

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

    // Answers message boxes instead of showing them (tests, which cannot press buttons in a modal box).
    void SetMessageBoxAnswer(std::function<int(const std::string&, const std::string&, MsgIcon)> answer) {
        messageAnswer_ = std::move(answer);
    }
    // Answers the port settings dialog instead of showing it (tests).
    void SetPortDialogAnswer(std::function<bool(const std::string&, ComSettings&)> answer) {
        portAnswer_ = std::move(answer);
    }

    // Widgets, for tests and for the view's own wiring.
    QLineEdit* CommandEdit() const { return command_; }
    QPushButton* SendButton() const { return send_; }
    QPlainTextEdit* ReceiveWindow() const { return receive_; }
    QLabel* TransmitLine() const { return txLine_; }
    QLabel* ReceiveLine() const { return rxLine_; }
    QComboBox* PortBox() const;
    // The widget standing for a panel control (check box, radio button or edit field).
    QWidget* WidgetFor(const Control& control) const;
    QAction* AboutAction() const { return aboutAction_; }

    void reject() override; // Esc runs the close procedure like every other way out
  protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void BuildUi();
    QWidget* BuildConsole();
    QWidget* BuildFirstColumn();
    QWidget* BuildSecondColumn();
    QWidget* BuildSerialOutput();
    void BuildMenu(QMenuBar* bar);

    QCheckBox* AddCheck(Control& control, const QString& text, QWidget* parent);
    QRadioButton* AddRadio(Control& control, const QString& text, QButtonGroup* group, QWidget* parent);
    QLineEdit* AddEdit(Control& control, QWidget* parent, int maxLength = 0);
    QLabel* Hint(const QString& text, QWidget* parent);
    void Companion(const Control& control, QWidget* widget);
    void ValidateOnFocusLoss(QLineEdit* edit, void (COstrelTerminalDlg::*handler)());

    void PushConsole(bool receiveWindow);
    void ShowReceiveText();
    void OnReceiveWindowEdited();
    void RefillPortBox();
    void UpdatePauseImage();
    // Runs a reader operation: the window keeps painting but takes no input until it ends.
    void RunOperation(void (COstrelTerminalDlg::*operation)());
    void OnUpdateReader();

    AppProfile& profile_;
    COstrelTerminalDlg dlg_;
    ControlBindings bindings_;    // the panel's controls
    ControlBindings portBinding_; // the "COM Interface:" list, refreshed on its own
    std::map<QObject*, void (COstrelTerminalDlg::*)()> focusHandlers_;
    std::unique_ptr<InputBlocker> blocker_;
    std::function<int(const std::string&, const std::string&, MsgIcon)> messageAnswer_;
    std::function<bool(const std::string&, ComSettings&)> portAnswer_;

    QLineEdit* command_ = nullptr;
    QPushButton* send_ = nullptr;
    QPlainTextEdit* receive_ = nullptr;
    QString shownReceive_; // what the receive window was last given, to tell typing from updates
    QLabel* txLine_ = nullptr;
    QLabel* rxLine_ = nullptr;
    QLabel* processingTime_ = nullptr;
    QCheckBox* logTime_ = nullptr;
    QToolButton* pause_ = nullptr;
    PortComboBox* portBox_ = nullptr;
    QGroupBox* semiBox_ = nullptr;
    QGroupBox* timeDateBox_ = nullptr;
    QGroupBox* databaseBox_ = nullptr;
    QGroupBox* calibrationBox_ = nullptr;
    QAction* aboutAction_ = nullptr;
    bool validating_ = false;
};

} // namespace ostrel
