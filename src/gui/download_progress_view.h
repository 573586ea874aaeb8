// The firmware update dialog's Qt view, opened from the main window's "Update Ostrel Reader".
#pragma once

#include "gui/control_binding.h"
#include "gui/qt_dialog_host.h"
#include "update/update_session.h"

#include <QDialog>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;

namespace ostrel {
class SerialLink;
class AppProfile;
class CDownloadProgressBarDlg;
class TrafficLog;

// Shows a CDownloadProgressBarDlg and is its host: the widgets mirror the dialog's controls.
class DownloadProgressView : public QDialog, public QtDialogHost {
    Q_OBJECT
  public:
    explicit DownloadProgressView(QWidget* parent = nullptr);
    ~DownloadProgressView() override;

    // Connects the view to the dialog (before its OnInitDialog); Detach before the dialog goes.
    void Attach(CDownloadProgressBarDlg& dlg);
    void Detach();

    // DialogHost (the rest comes from QtDialogHost)
    void UpdateData(bool saveAndValidate) override;
    bool ConfigurePort(const std::string&, ComSettings&) override { return false; }
    // Whether the attached dialog is writing the reader's firmware (false when none is attached).
    bool UpdateRunning() const;
    // Closes the dialog, asking first while an update runs (Yes stops it after its current pass; the
    // reader then waits in its bootloader). False when the user keeps the update running.
    bool StopAndClose();
    // Closes the dialog as soon as no update runs (at once when none does); a running update goes on
    // to its end. For a shutdown by signal, when nobody is there to answer.
    void CloseWhenIdle();
    // A shutdown by signal: a running update stops at its next safe point without asking (nobody may be
    // there to answer), its end is reported, and the dialog closes.
    void StopForShutdown();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

  private:
    CDownloadProgressBarDlg* dlg_ = nullptr;
    ControlBindings bindings_; // the dialog's controls, bound while it is attached
    QPushButton* selectFile_ = nullptr;
    QLabel* fileTitle_ = nullptr;
    QComboBox* baudrate_ = nullptr;
    QGroupBox* connection_ = nullptr;
    QRadioButton* serial_ = nullptr;
    QRadioButton* vrox_ = nullptr;
    QComboBox* channel_ = nullptr;
    QRadioButton* f401_ = nullptr;
    QRadioButton* l452_ = nullptr;
    QCheckBox* bootloader_ = nullptr;
    QLabel* status_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* percent_ = nullptr;
    QLabel* elapsed_ = nullptr;
    QPushButton* updateReader_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

// Runs the whole "Update Ostrel Reader" sequence modally: keeps the line settings, shows the update
// dialog on the borrowed port, and gives the port back to the main receive thread when it closes.
// Returns where the dialog's updates left the reader. traffic (may be null): the window's traffic log,
// which then also gets the hand-over's commands and a note per update stage.
ReaderLeft ShowUpdateDialog(QWidget* parent, SerialLink& link, AppProfile& profile,
                            TrafficLog* traffic = nullptr);

} // namespace ostrel
