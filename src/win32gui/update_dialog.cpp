/*
 * Hosts a CDownloadProgressBarDlg as the modal IDD_UPDATE dialog. Bind records the model and ties
 * its members to control ids, Run shows the dialog, and Proc hands each message to Handle. Handle
 * gives posted work and timers to the base host first, then turns commands into the model's
 * handlers. UpdateData moves values between the controls and the model in either direction, and
 * posts WM_CLOSE once the model says closing is due. ShowUpdateDialog runs all this inside
 * OnUpdateReaderMenu, which supplies the model, and gives the view to the caller only while the
 * dialog is shown.
 */
#include "win32gui/update_dialog.h"

#include "app/download_progress_dlg.h"
#include "app/traffic_log.h"
#include "app/update_menu.h"
#include "base/messages.h"
#include "win32gui/resource.h"
#include "win32gui/win_text.h"

#include <commctrl.h>

namespace ostrel {

void UpdateDialogView::Bind(CDownloadProgressBarDlg& dlg) {
    dlg_ = &dlg;
    // The table is reset so that a second Bind does not keep the previous model's members.
    table_ = ControlTable();
    using Caption = ControlTable::Caption;
    table_.Bind(dlg.m_btnSelectFile, IDC_SELECT_FILE, Caption::FromModel);
    table_.Bind(dlg.m_staticFileTitle, IDC_FILE_TITLE, Caption::FromModel);
    table_.Bind(dlg.m_comboBaudrate, IDC_BAUDRATE);
    table_.Bind(dlg.m_groupConnection, IDC_CONNECTION_GROUP, Caption::FromModel);
    table_.Bind(dlg.m_radioSerial, IDC_SERIAL, Caption::FromModel);
    table_.Bind(dlg.m_radioVrox, IDC_VROX, Caption::FromModel);
    table_.Bind(dlg.m_comboChannel, IDC_CHANNEL);
    table_.Bind(dlg.m_radioF401, IDC_STM32F401, Caption::FromModel);
    table_.Bind(dlg.m_radioL452, IDC_STM32L452, Caption::FromModel);
    table_.Bind(dlg.m_checkBootloader, IDC_BOOTLOADER, Caption::FromModel);
    table_.Bind(dlg.m_staticPercent, IDC_PERCENT, Caption::FromModel);
    table_.Bind(dlg.m_staticElapsed, IDC_ELAPSED, Caption::FromModel);
    table_.Bind(dlg.m_btnUpdateReader, IDC_UPDATE_READER, Caption::FromModel);
    table_.Bind(dlg.m_btnCancel, IDC_CANCEL_CLOSE, Caption::FromModel);
}

void UpdateDialogView::Run(HWND owner) {
    DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_UPDATE), owner, Proc,
                    reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK UpdateDialogView::Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* view = reinterpret_cast<UpdateDialogView*>(lParam);
        // DialogBoxParamW delivers this in WM_INITDIALOG's lParam, and it is kept in DWLP_USER for
        // every later message. Messages that come before WM_INITDIALOG find no view and return
        // FALSE.
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        view->Attach(dialog);
        // Window() is read before Detach clears it. Detach runs before EndDialog so that queued
        // work and the host's timers are dropped while the window still exists.
        view->dlg_->SetEndDialogHandler([view](int result) {
            HWND window = view->Window();
            view->Detach();
            EndDialog(window, result);
        });
        // The range 0..100 makes m_progressPos, which UpdateData sets through PBM_SETPOS, a
        // percentage.
        SendDlgItemMessageW(dialog, IDC_PROGRESS, PBM_SETRANGE32, 0, 100);
        view->dlg_->OnInitDialog();
        view->UpdateData(false);
        return TRUE;
    }
    auto* view = reinterpret_cast<UpdateDialogView*>(GetWindowLongPtrW(dialog, DWLP_USER));
    // After Detach, Window() is null, so messages that still arrive for the ending dialog are not
    // handled.
    if (view == nullptr || view->Window() != dialog) {
        return FALSE;
    }
    return view->Handle(message, wParam, lParam);
}

INT_PTR UpdateDialogView::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    if (HandleMessage(message, wParam, lParam)) {
        return TRUE;
    }
    switch (message) {
    case WM_COMMAND:
        OnCommand(LOWORD(wParam), HIWORD(wParam));
        return TRUE;
    case WM_CLOSE:
        // The close box and Alt+F4 stop a running update only when the user says so.
        StopAndClose();
        return TRUE;
    default:
        return FALSE;
    }
}

void UpdateDialogView::OnCommand(int id, int code) {
    switch (id) {
    case IDC_SELECT_FILE:
        dlg_->OnSelectUpdateFile();
        break;
    case IDC_UPDATE_READER:
        dlg_->OnUpdateReader();
        break;
    case IDCANCEL: // Esc does what the "Cancel"/"Close" button does
    case IDC_CANCEL_CLOSE:
        dlg_->OnCancelClose();
        break;
    case IDC_BAUDRATE:
        // Only a new selection counts, and the controls are read first so that the model sees it.
        if (code == CBN_SELCHANGE) {
            UpdateData(true);
            dlg_->OnDownloadBaudrateChange();
        }
        break;
    case IDC_CHANNEL:
        if (code == CBN_SELCHANGE) {
            UpdateData(true);
        }
        break;
    case IDC_SERIAL:
        dlg_->OnSerial();
        break;
    case IDC_VROX:
        dlg_->OnVrox();
        break;
    case IDC_STM32F401:
        dlg_->OnStm32F401();
        break;
    case IDC_STM32L452:
        dlg_->OnStm32L452();
        break;
    default:
        break;
    }
}

void UpdateDialogView::UpdateData(bool saveAndValidate) {
    HWND window = Window();
    if (window == nullptr || dlg_ == nullptr) {
        return;
    }
    CDownloadProgressBarDlg& d = *dlg_;
    if (saveAndValidate) {
        table_.Pull(window);
        d.ChoicesFromControls();
        return;
    }
    d.ControlsFromChoices();
    table_.Push(window);
    SetWindowTextIfChanged(GetDlgItem(window, IDC_UPDATE_STATUS), Wide(d.m_strStatus));
    SendDlgItemMessageW(window, IDC_PROGRESS, PBM_SETPOS, static_cast<WPARAM>(d.m_progressPos), 0);
    // The close is posted, not ended here, so it runs after the current message and goes through
    // WM_CLOSE's StopAndClose like the close box.
    if (d.CloseDue()) {
        PostMessageW(window, WM_CLOSE, 0, 0);
    }
}

void UpdateDialogView::StopForShutdown() {
    if (dlg_ == nullptr) {
        return;
    }
    // Window() is null before WM_INITDIALOG attaches it and after Detach.
    if (Window() == nullptr) {
        dlg_->CloseWhenIdle(); // the window closes as soon as it is shown
        return;
    }
    dlg_->StopForShutdown();
    if (dlg_->CloseDue()) {
        PostMessageW(Window(), WM_CLOSE, 0, 0);
    }
}

bool UpdateDialogView::StopAndClose() {
    return dlg_->OnCloseRequest();
}

ReaderLeft ShowUpdateDialog(HWND owner, SerialLink& link, AppProfile& profile, TrafficLog* traffic,
                            UpdateDialogView** view) {
    // shown lives only for this call. *view is reset to null once Run returns, and the end
    // handler, which captures the view, is cleared so that the model cannot call into it after it
    // is gone.
    UpdateDialogView shown;
    return OnUpdateReaderMenu(link, shown, profile, [&](CDownloadProgressBarDlg& dlg) {
        if (traffic != nullptr) {
            dlg.SetTrafficHooks([traffic](const std::string& command) { traffic->Sent(command); },
                                [traffic](const std::string& note) { traffic->Note(note); });
        }
        shown.Bind(dlg);
        if (view != nullptr) {
            *view = &shown;
        }
        shown.Run(owner);
        if (view != nullptr) {
            *view = nullptr;
        }
        dlg.SetEndDialogHandler({});
        shown.Detach();
    });
}

} // namespace ostrel
