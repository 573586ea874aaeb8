#include "win32gui/main_dialog.h"

#include "app/window_labels.h"
#include "base/messages.h"
#include "win32gui/resource.h"
#include "win32gui/small_dialogs.h"
#include "win32gui/update_dialog.h"
#include "win32gui/win_text.h"

#include <commctrl.h>

namespace ostrel {

namespace {

// The receive thread's report that the port was lost or reopened.
constexpr UINT kLinkChangedMessage = WM_APP + 2;
// --send: the command is typed and sent this long after the window is up, as on Linux.
constexpr UINT_PTR kStartupSendTimerId = 0x7002;
constexpr int kStartupSendDelayMs = 300;
// After a change of dots per inch: the layout is measured again once the system has scaled the controls.
constexpr UINT kRefitMessage = WM_APP + 3;

HICON LoadIconSized(int id, int size) {
    return static_cast<HICON>(
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
}

// Drops the clicks and keys that arrived while the window took no input.
void DropQueuedInput() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE)) {
    }
    while (PeekMessageW(&msg, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE)) {
    }
}

} // namespace

MainDialog::MainDialog(AppProfile& profile) : profile_(profile), dlg_(*this, profile) {
    BindPanel();
    ports_.Bind(dlg_.Ports(), IDC_PORT_LIST);
    dlg_.SetConsoleView([this](bool receiveWindow) { ShowConsole(receiveWindow); });
    dlg_.SetCommandLineFocus([this] {
        if (HWND window = Window()) {
            SendMessageW(window, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(window, IDC_COMMAND)),
                         TRUE);
        }
    });
}

MainDialog::~MainDialog() {
    dlg_.Link().SetOpenStateCallback({});
    if (HWND window = Window()) {
        Detach();
        DestroyWindow(window);
    }
    for (HICON icon : {pauseIcon_, playIcon_, eraserIcon_, appIcon_, appIconSmall_}) {
        if (icon != nullptr) {
            DestroyIcon(icon);
        }
    }
    if (consoleFont_ != nullptr) {
        DeleteObject(consoleFont_);
    }
}

bool MainDialog::Create(const std::string& startupPort, const std::optional<std::string>& send) {
    HWND window = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_MAIN), nullptr, Proc,
                                     reinterpret_cast<LPARAM>(this));
    if (window == nullptr) {
        return false;
    }
    keys_ = LoadAcceleratorsW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_ACCELERATORS));
    if (!startupPort.empty()) {
        dlg_.SetStartupPort(startupPort);
    }
    dlg_.OnInitDialog();
    SetWindowTextW(window, Wide(dlg_.windowTitle).c_str());
    // The receive thread reports a lost or reopened port from its own thread.
    dlg_.Link().SetOpenStateCallback([window] { PostMessageW(window, kLinkChangedMessage, 0, 0); });
    OnPortChosen();
    UpdateData(false);
    ShowWindow(window, SW_SHOW);
    // The command line has the focus at start, ready for a command.
    dlg_.FocusCommandLine();
    if (send) {
        SetTimer(static_cast<int>(kStartupSendTimerId), kStartupSendDelayMs, [this, text = *send] {
            KillTimer(static_cast<int>(kStartupSendTimerId));
            SetDlgItemTextW(Window(), IDC_COMMAND, Wide(text).c_str());
            OnCommand(IDC_SEND, BN_CLICKED, GetDlgItem(Window(), IDC_SEND));
        });
    }
    return true;
}

bool MainDialog::PreTranslate(MSG& msg) {
    if (findDialog_ != nullptr && IsDialogMessageW(findDialog_, &msg)) {
        return true;
    }
    HWND window = Window();
    if (window == nullptr) {
        return false;
    }
    if (keys_ != nullptr && (msg.hwnd == window || IsChild(window, msg.hwnd)) &&
        TranslateAcceleratorW(window, keys_, &msg)) {
        return true;
    }
    HWND focused = GetFocus();
    if (IsDialogMessageW(window, &msg) == FALSE) {
        return false;
    }
    // A control reached with the keyboard (Tab, a mnemonic) is scrolled into view; the focus kept while
    // the window is scrolled stays where it is.
    if (msg.message >= WM_KEYFIRST && msg.message <= WM_KEYLAST && GetFocus() != focused) {
        fit_.Reveal(GetFocus());
    }
    return true;
}

INT_PTR CALLBACK MainDialog::Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* self = reinterpret_cast<MainDialog*>(lParam);
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        self->Attach(dialog);
        self->OnInit();
        return FALSE; // the focus is set once the dialog has started
    }
    auto* self = reinterpret_cast<MainDialog*>(GetWindowLongPtrW(dialog, DWLP_USER));
    if (self == nullptr || self->Window() != dialog) {
        return FALSE;
    }
    return self->Handle(message, wParam, lParam);
}

void MainDialog::OnInit() {
    HWND window = Window();
    appIcon_ = LoadIconSized(IDI_APP, GetSystemMetrics(SM_CXICON));
    appIconSmall_ = LoadIconSized(IDI_APP, GetSystemMetrics(SM_CXSMICON));
    SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(appIcon_));
    SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(appIconSmall_));
    eraserIcon_ = LoadIconSized(IDI_ERASER, 20);
    pauseIcon_ = LoadIconSized(IDI_PAUSE, 20);
    playIcon_ = LoadIconSized(IDI_PLAY, 20);
    SendDlgItemMessageW(window, IDC_CLEAR_RECEIVE, BM_SETIMAGE, IMAGE_ICON,
                        reinterpret_cast<LPARAM>(eraserIcon_));
    SetWindowSubclass(GetDlgItem(window, IDC_COMMAND), CommandEditProc, 1, reinterpret_cast<DWORD_PTR>(this));
    // The receive window keeps what the console keeps, no less.
    SendDlgItemMessageW(window, IDC_RECEIVE, EM_SETLIMITTEXT, 0, 0);
    SendDlgItemMessageW(window, IDC_HEX_VIEW, EM_SETLIMITTEXT, 0, 0);
    findMessage_ = RegisterWindowMessageW(FINDMSGSTRINGW);
    ApplyLabels();
    CreateStatusBar();
    ApplyConsoleFont();
    UpdatePauseImage();
    fit_.Attach(window, status_);
    fit_.Fit(true);
}

INT_PTR MainDialog::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    if (HandleMessage(message, wParam, lParam) || fit_.Handle(message, wParam, lParam)) {
        return TRUE;
    }
    if (findMessage_ != 0 && message == findMessage_) {
        OnFindMessage(*reinterpret_cast<const FINDREPLACEW*>(lParam));
        return TRUE;
    }
    switch (message) {
    case kLinkChangedMessage:
        // The console marks the loss and the return, and the list shows the port gone or back.
        dlg_.OnLinkStateChanged();
        OnPortChosen();
        return TRUE;
    case WM_INITMENUPOPUP:
        ShowViewChoices(reinterpret_cast<HMENU>(wParam));
        return FALSE;
    case WM_TIMER:
        if (wParam == kReconnectTimerId) {
            RefreshStatusBar();
            return TRUE;
        }
        return FALSE;
    case WM_SIZE:
        if (status_ != nullptr) {
            SendMessageW(status_, WM_SIZE, 0, 0);
        }
        return FALSE;
    case WM_DPICHANGED: {
        // The system scales the dialog's controls from where the layout has them (hence unscrolled);
        // the window is then fitted to the new monitor's work area at the new size.
        fit_.Home();
        const auto* suggested = reinterpret_cast<const RECT*>(lParam);
        SetWindowPos(Window(), nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        PostMessageW(Window(), kRefitMessage, 0, 0);
        return FALSE;
    }
    case kRefitMessage:
        ApplyConsoleFont();
        fit_.Fit(false);
        return TRUE;
    case WM_COMMAND:
        OnCommand(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
        return TRUE;
    case WM_CLOSE:
        OnClose();
        return TRUE;
    case WM_QUERYENDSESSION:
        // The session ends while an update writes the reader's flash: a write must not stop half-way, so
        // the update stops at its next safe point, the window closes after it, and the session is
        // asked to wait meanwhile.
        if (dlg_.Activity().UpdateShown()) {
            if (updateView_ != nullptr) {
                updateView_->StopForShutdown();
            }
            dlg_.Activity().CloseAfterUpdate();
        }
        SetWindowLongPtrW(Window(), DWLP_MSGRESULT, dlg_.Activity().UpdateShown() ? FALSE : TRUE);
        return TRUE;
    case WM_ENDSESSION:
        // The process ends after this: the port, the profile and the settings file are saved first.
        if (wParam != FALSE && !dlg_.Activity().UpdateShown()) {
            dlg_.CloseUnattended();
            OnClose();
        }
        return TRUE;
    default:
        return FALSE;
    }
}

void MainDialog::OnCommand(int id, int code, HWND control) {
    if (control == nullptr && id >= IDM_ABOUT) {
        OnMenu(id);
        return;
    }
    if (code == EN_KILLFOCUS && fieldChecks_.count(id) != 0) {
        CheckField(id);
        return;
    }
    if (OnConsoleTool(id, code)) {
        return;
    }
    switch (id) {
    case IDCANCEL: // Escape never closes the main window
    case IDOK:
        return;
    case IDC_SEND: {
        const bool wasConnected = dlg_.Connected();
        const bool sent = dlg_.OnSendCmd();
        if (dlg_.Connected() != wasConnected) {
            OnPortChosen(); // a send after Disconnect opened the port again: the controls say so
        }
        if (sent) {
            // The command stays, selected: Enter sends it again, typing replaces it.
            HWND edit = GetDlgItem(Window(), IDC_COMMAND);
            SendMessageW(Window(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(edit), TRUE);
            SendMessageW(edit, EM_SETSEL, 0, -1);
        }
        return;
    }
    case IDC_COMMAND:
        return;
    case IDC_CONFIG:
        dlg_.OnConfigComPort();
        OnPortChosen();
        return;
    case IDC_PORT_LIST:
        if (code == CBN_DROPDOWN) {
            dlg_.OnDropDownComPort();
            OnPortChosen();
        } else if (code == CBN_SELENDOK ||
                   (code == CBN_SELCHANGE && SendMessageW(control, CB_GETDROPPEDSTATE, 0, 0) == FALSE)) {
            const auto index = static_cast<int>(SendMessageW(control, CB_GETCURSEL, 0, 0));
            if (index >= dlg_.Ports().GetCount()) {
                // The last entry, "Network port...": asks for the name, then opens it as a picked port.
                if (const auto name = AskNetworkPortName(Window())) {
                    dlg_.OnNetworkPort(*name);
                }
            } else if (index >= 0 && index != dlg_.Ports().GetCurSel()) {
                dlg_.OnSelChangeComPort(index);
            }
            OnPortChosen();
        }
        return;
    case IDC_CLEAR_RECEIVE:
        dlg_.OnClearReceive();
        return;
    case IDC_PAUSE:
        dlg_.OnPauseDisplay();
        UpdatePauseImage();
        return;
    case IDC_DTR:
    case IDC_RTS:
        // The modem lines, live: a reader that resets on DTR, an adapter that powers it from RTS.
        dlg_.OnModemLine(id == IDC_DTR, IsDlgButtonChecked(Window(), id) == BST_CHECKED);
        OnPortChosen();
        return;
    case IDC_BREAK:
        dlg_.OnSendBreak();
        ShowLinkControls();
        return;
    case IDC_LOG_TIME:
        dlg_.OnLogProcessingTime();
        CheckDlgButton(Window(), IDC_LOG_TIME,
                       dlg_.Console().LogProcessingTime() ? BST_CHECKED : BST_UNCHECKED);
        return;
    default:
        break;
    }
    if (code != BN_CLICKED) {
        return;
    }
    switch (id) {
    case IDC_SEMI:
        dlg_.OnClickedSemi();
        break;
    case IDC_BLUETOOTH:
        dlg_.OnClickedBluetooth();
        break;
    case IDC_FORMAT_HEX:
        dlg_.OnClickedFormatHex();
        break;
    case IDC_FORMAT_ISO11784:
        dlg_.OnClickedFormatIso11784();
        break;
    case IDC_FORMAT_ISOBDE:
        dlg_.OnClickedFormatIsoBde();
        break;
    case IDC_PROGRAM_TAG:
        RunOperation(&COstrelTerminalDlg::OnProgramDataOnTag);
        break;
    case IDC_SETUP:
        RunOperation(&COstrelTerminalDlg::OnSetupReader);
        break;
    case IDC_CHECK_CAL:
        RunOperation(&COstrelTerminalDlg::OnCheckCalValue);
        break;
    case IDC_NEW_CAL:
        RunOperation(&COstrelTerminalDlg::OnNewCalValue);
        break;
    case IDC_READ_DB:
        RunOperation(&COstrelTerminalDlg::OnReadDb);
        break;
    case IDC_SAVE_DB:
        RunOperation(&COstrelTerminalDlg::OnSaveDb);
        break;
    case IDC_DELETE_DB:
        RunOperation(&COstrelTerminalDlg::OnDeleteDb);
        break;
    default:
        break;
    }
}

void MainDialog::CheckField(int id) {
    const auto check = fieldChecks_.find(id);
    if (check == fieldChecks_.end() || validating_ || dlg_.Activity().OperationRunning() || dlg_.Busy() ||
        dlg_.Closed()) {
        return;
    }
    // Leaving the window (a message box, another program) is not leaving the field.
    HWND focus = GetFocus();
    if (focus == nullptr || !IsChild(Window(), focus)) {
        return;
    }
    validating_ = true;
    (dlg_.*(check->second))();
    validating_ = false;
}

void MainDialog::RunOperation(void (COstrelTerminalDlg::*operation)()) {
    if (dlg_.Busy() || !dlg_.Activity().RunOperation([this, operation] { (dlg_.*operation)(); },
                                                     [] { DropQueuedInput(); })) {
        return;
    }
    RefreshStatusBar();
}

void MainDialog::OnUpdateReader() {
    if (dlg_.Busy() || !dlg_.Activity().BeginUpdate()) {
        return;
    }
    const ReaderLeft left = ShowUpdateDialog(Window(), dlg_.Link(), profile_, &dlg_.Traffic(), &updateView_);
    const bool closeNow = dlg_.Activity().EndUpdate();
    if (left != ReaderLeft::AsItWas) {
        statusTracker_.SetReaderInBootloader(left == ReaderLeft::InBootloader);
    }
    ShowConsole(true);
    RefreshStatusBar();
    dlg_.FocusCommandLine();
    if (closeNow) {
        OnClose();
    }
}

void MainDialog::OnClose() {
    // The update dialog has borrowed the port: it is given back before the window may close. A running
    // update is stopped only when the user says so; the window closes once the dialog has.
    switch (dlg_.Activity().RequestClose()) {
    case WindowActivity::CloseStep::StopUpdate:
        if (updateView_ != nullptr && updateView_->StopAndClose()) {
            dlg_.Activity().CloseAfterUpdate();
        }
        return;
    case WindowActivity::CloseStep::Refuse:
        return;
    case WindowActivity::CloseStep::Close:
        break;
    }
    // A value typed but not yet checked is checked now, before the settings are saved with it.
    if (HWND focus = GetFocus(); focus != nullptr && IsChild(Window(), focus)) {
        if (const auto check = fieldChecks_.find(GetDlgCtrlID(focus)); check != fieldChecks_.end()) {
            (dlg_.*(check->second))();
        }
    }
    if (!dlg_.OnClose()) {
        return;
    }
    if (findDialog_ != nullptr) {
        DestroyWindow(findDialog_);
        findDialog_ = nullptr;
    }
    ::KillTimer(Window(), kReconnectTimerId);
    HWND window = Window();
    Detach();
    DestroyWindow(window);
    PostQuitMessage(0);
}

void MainDialog::OnPortChosen() {
    HWND window = Window();
    ports_.Push(window);
    SendDlgItemMessageW(window, IDC_PORT_LIST, CB_ADDSTRING, 0,
                        reinterpret_cast<LPARAM>(Wide(LabelText(WindowLabel::NetworkPort)).c_str()));
    SendDlgItemMessageW(window, IDC_PORT_LIST, CB_SETCURSEL, static_cast<WPARAM>(dlg_.Ports().GetCurSel()),
                        0);
    // The link's controls follow the port in use.
    ShowLinkControls();
    RefreshStatusBar();
}

// --- host services ---

int MainDialog::MessageBox(const std::string& text, const std::string& caption, MsgIcon icon) {
    const int answer = Win32DialogHost::MessageBox(text, caption, icon);
    // A box may report what the status bar shows (a failed open, a traffic log that stopped itself).
    RefreshStatusBar();
    return answer;
}

void MainDialog::UpdateData(bool saveAndValidate) {
    HWND window = Window();
    if (window == nullptr) {
        return;
    }
    if (saveAndValidate) {
        panel_.Pull(window);
        dlg_.commandText = WindowText(GetDlgItem(window, IDC_COMMAND));
        PullCommandChoices();
        return;
    }
    panel_.Push(window);
    SetWindowTextIfChanged(GetDlgItem(window, IDC_COMMAND), Wide(dlg_.commandText));
    PushCommandChoices();
    CheckDlgButton(window, IDC_LOG_TIME, dlg_.Console().LogProcessingTime() ? BST_CHECKED : BST_UNCHECKED);
    UpdatePauseImage();
    ShowConsole(true);
    RefreshStatusBar();
}

bool MainDialog::ConfigurePort(const std::string& portName, ComSettings& settings) {
    return ShowPortSettings(Window(), portName, settings);
}

} // namespace ostrel
