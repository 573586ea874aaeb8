// The firmware update dialog's Win32 view, opened from the main window's "Update Ostrel Reader": the
// resource's controls mirror a CDownloadProgressBarDlg, and the view is its host.
#pragma once

#include "update/update_session.h"
#include "win32gui/control_table.h"
#include "win32gui/win32_dialog_host.h"

namespace ostrel {

class AppProfile;
class CDownloadProgressBarDlg;
class SerialLink;
class TrafficLog;

class UpdateDialogView : public Win32DialogHost {
  public:
    // The view is made first and is the host of the dialog it then shows: Bind before Run.
    void Bind(CDownloadProgressBarDlg& dlg);
    // Shows the bound dialog modally over owner until it ends.
    void Run(HWND owner);

    void UpdateData(bool saveAndValidate) override;
    bool ConfigurePort(const std::string&, ComSettings&) override { return false; }

    // Closes the dialog, asking first while an update runs (Yes stops it after its current pass; the
    // reader then waits in its bootloader). False when the user keeps the update running.
    bool StopAndClose();
    // The session ends: a running update stops at its next safe point as after "Cancel" (the reader
    // then waits in its bootloader), without asking, and the dialog closes once idle.
    void StopForShutdown();

  private:
    static INT_PTR CALLBACK Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR Handle(UINT message, WPARAM wParam, LPARAM lParam);
    void OnCommand(int id, int code);

    CDownloadProgressBarDlg* dlg_ = nullptr;
    ControlTable table_;
};

// The whole "Update Ostrel Reader" sequence: keeps the line settings, shows the update dialog on the
// borrowed port, gives the port back to the main receive thread when it closes. Returns where the
// dialog's updates left the reader. traffic (may be null): the window's traffic log, which then also
// gets the hand-over's commands and a note per update stage. view (may be null) is set to the dialog's
// view while it is shown.
ReaderLeft ShowUpdateDialog(HWND owner, SerialLink& link, AppProfile& profile, TrafficLog* traffic,
                            UpdateDialogView** view);

} // namespace ostrel
