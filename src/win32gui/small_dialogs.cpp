/*
 * Runs the window's small modal dialogs: the about box, a serial port's properties and the name of
 * a network port, and it opens the technician's guide. Each dialog takes its data through the
 * lParam of DialogBoxParamW. The port and network procedures keep that pointer in DWLP_USER and
 * write into it on OK. The properties dialog fills its lists from a ComSettings and only hands
 * settings back when OK is pressed with a baud rate that parses. The guide is first checked on
 * disk, and only a file that exists and is not a directory is opened with the shell.
 */
#include "win32gui/small_dialogs.h"

#include "app/about_dlg.h"
#include "app/port_settings_form.h"
#include "app/technician_guide.h"
#include "base/messages.h"
#include "base/text.h"
#include "platform/sys_error.h"
#include "win32gui/resource.h"
#include "win32gui/win_text.h"

#include <shellapi.h>
#include <utility>
#include <vector>

namespace ostrel {

namespace {

INT_PTR CALLBACK AboutProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // This brush is a function-local static, so it is made on the first message of the first about
    // box. Every later about box reuses it, both for the dialog's background and behind its static
    // texts.
    static HBRUSH background = CreateSolidBrush(kAboutBackground);
    switch (message) {
    case WM_INITDIALOG: {
        CAboutDlg about;
        about.OnInitDialog();
        SetWindowTextW(dialog, Wide(about.caption).c_str());
        SetDlgItemTextW(dialog, IDC_PRODUCT_NAME, Wide(about.productName).c_str());
        SetDlgItemTextW(dialog, IDC_VERSION_TEXT, Wide(about.versionText).c_str());
        SetDlgItemTextW(dialog, IDC_COPYRIGHT, Wide(about.copyright).c_str());
        SetDlgItemTextW(dialog, IDC_SERVICE_SWITCHES, Wide(about.serviceSwitches).c_str());
        // Returning TRUE lets the system put the focus on the dialog's first control.
        return TRUE;
    }
    case WM_CTLCOLORDLG:
        return reinterpret_cast<INT_PTR>(background);
    case WM_CTLCOLORSTATIC: {
        auto* dc = reinterpret_cast<HDC>(wParam);
        SetTextColor(dc, kAboutText);
        SetBkColor(dc, kAboutBackground);
        return reinterpret_cast<INT_PTR>(background);
    }
    case WM_COMMAND:
        // OK and Cancel both close the box with their own id, but ShowAboutBox does not look at
        // the result.
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, LOWORD(wParam));
            return TRUE;
        }
        break;
    default:
        break;
    }
    (void)lParam;
    return FALSE;
}

// Carries the port name for the caption, together with the settings going in and coming out,
// behind one lParam pointer.
struct PortForm {
    std::string portName;
    ComSettings settings;
};

// Appends text and stores value as the entry's item data, then selects the entry if value equals
// selected. The index comes from CB_ADDSTRING, so this holds even in a sorted list. For example,
// the data-bits loop with ByteSize 8 selects the entry "8".
void AddChoice(HWND dialog, int id, const wchar_t* text, int value, int selected) {
    HWND combo = GetDlgItem(dialog, id);
    const auto index = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    SendMessageW(combo, CB_SETITEMDATA, static_cast<WPARAM>(index), value);
    if (value == selected) {
        SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    }
}

// The value of the chosen entry; the first entry's when none is chosen.
int ChosenValue(HWND dialog, int id) {
    HWND combo = GetDlgItem(dialog, id);
    LRESULT index = SendMessageW(combo, CB_GETCURSEL, 0, 0);
    if (index == CB_ERR) {
        index = 0;
    }
    return static_cast<int>(SendMessageW(combo, CB_GETITEMDATA, static_cast<WPARAM>(index), 0));
}

void SelectFirstIfNone(HWND dialog, int id) {
    HWND combo = GetDlgItem(dialog, id);
    if (SendMessageW(combo, CB_GETCURSEL, 0, 0) == CB_ERR) {
        SendMessageW(combo, CB_SETCURSEL, 0, 0);
    }
}

void FillPortForm(HWND dialog, const PortForm& form) {
    const ComSettings& s = form.settings;
    SetWindowTextW(dialog, Wide(form.portName + " Properties").c_str());
    HWND baud = GetDlgItem(dialog, IDC_PS_BAUD);
    // The baud entries carry no item data and the current rate is written as text. A rate outside
    // StandardBaudRates is therefore still shown, and ApplyPortForm parses whatever text is there.
    for (const uint32_t rate : StandardBaudRates()) {
        SendMessageW(baud, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(std::to_wstring(rate).c_str()));
    }
    // Typed text is limited to seven characters, enough for a rate such as 1000000.
    SendMessageW(baud, CB_LIMITTEXT, 7, 0);
    SetWindowTextW(baud, std::to_wstring(s.BaudRate).c_str());
    for (const int bits : {5, 6, 7, 8}) {
        AddChoice(dialog, IDC_PS_DATA_BITS, std::to_wstring(bits).c_str(), bits, s.ByteSize);
    }
    AddChoice(dialog, IDC_PS_PARITY, L"None", kNoParity, s.Parity);
    AddChoice(dialog, IDC_PS_PARITY, L"Odd", kOddParity, s.Parity);
    AddChoice(dialog, IDC_PS_PARITY, L"Even", kEvenParity, s.Parity);
    AddChoice(dialog, IDC_PS_PARITY, L"Mark", kMarkParity, s.Parity);
    AddChoice(dialog, IDC_PS_PARITY, L"Space", kSpaceParity, s.Parity);
    AddChoice(dialog, IDC_PS_STOP_BITS, L"1", kOneStopBit, s.StopBits);
    AddChoice(dialog, IDC_PS_STOP_BITS, L"1.5", kOne5StopBits, s.StopBits);
    AddChoice(dialog, IDC_PS_STOP_BITS, L"2", kTwoStopBits, s.StopBits);
    // The flow choice is computed from several fields of s, then cast to int so it can be compared
    // with each entry's item data.
    const int flow = static_cast<int>(GetFlowControl(s));
    AddChoice(dialog, IDC_PS_FLOW, L"None", static_cast<int>(FlowControl::None), flow);
    AddChoice(dialog, IDC_PS_FLOW, L"Hardware (RTS/CTS)", static_cast<int>(FlowControl::RtsCts), flow);
    AddChoice(dialog, IDC_PS_FLOW, L"Xon / Xoff", static_cast<int>(FlowControl::XonXoff), flow);
    AddChoice(dialog, IDC_PS_DTR, L"Off", kDtrControlDisable, s.fDtrControl);
    AddChoice(dialog, IDC_PS_DTR, L"On", kDtrControlEnable, s.fDtrControl);
    AddChoice(dialog, IDC_PS_DTR, L"Handshake", kDtrControlHandshake, s.fDtrControl);
    // A list whose stored value matched none of its entries, such as an unknown Parity code, shows
    // its first entry, so what ChosenValue later reads is the entry on screen.
    for (const int id : {IDC_PS_DATA_BITS, IDC_PS_PARITY, IDC_PS_STOP_BITS, IDC_PS_FLOW, IDC_PS_DTR}) {
        SelectFirstIfNone(dialog, id);
    }
}

bool ApplyPortForm(HWND dialog, ComSettings& s) {
    // The baud rate is parsed before anything else, so a bad rate returns false without touching
    // any field of s.
    const auto baud = ParseBaudRate(WindowText(GetDlgItem(dialog, IDC_PS_BAUD)));
    if (!baud) {
        return false;
    }
    s.BaudRate = *baud;
    s.ByteSize = static_cast<uint8_t>(ChosenValue(dialog, IDC_PS_DATA_BITS));
    s.Parity = static_cast<uint8_t>(ChosenValue(dialog, IDC_PS_PARITY));
    // The parity switch follows the parity chosen: Even gives 1 and None gives 0.
    s.fParity = s.Parity != kNoParity ? 1 : 0;
    s.StopBits = static_cast<uint8_t>(ChosenValue(dialog, IDC_PS_STOP_BITS));
    SetFlowControl(s, static_cast<FlowControl>(ChosenValue(dialog, IDC_PS_FLOW)));
    s.fDtrControl = static_cast<uint8_t>(ChosenValue(dialog, IDC_PS_DTR));
    return true;
}

INT_PTR CALLBACK PortSettingsProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // DWLP_USER is read before the switch and is null until WM_INITDIALOG stores lParam, which is
    // why OK checks form for null.
    auto* form = reinterpret_cast<PortForm*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG:
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        FillPortForm(dialog, *reinterpret_cast<PortForm*>(lParam));
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK && form != nullptr) {
            // The form is applied to a copy, so a rejected baud rate leaves form->settings as it
            // was. The dialog then stays open with the focus in the baud box.
            ComSettings chosen = form->settings;
            if (!ApplyPortForm(dialog, chosen)) {
                MessageBoxW(dialog, Wide(kMsgBadBaudRate).c_str(), WindowTextW(dialog).c_str(),
                            MB_OK | MB_ICONEXCLAMATION);
                SetFocus(GetDlgItem(dialog, IDC_PS_BAUD));
                return TRUE;
            }
            form->settings = chosen;
            EndDialog(dialog, IDOK);
            return TRUE;
        }
        if (LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        break;
    default:
        break;
    }
    return FALSE;
}

INT_PTR CALLBACK NetworkPortProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK) {
            auto* name = reinterpret_cast<std::string*>(GetWindowLongPtrW(dialog, DWLP_USER));
            *name = WindowText(GetDlgItem(dialog, IDC_NETWORK_NAME));
            EndDialog(dialog, IDOK);
            return TRUE;
        }
        if (LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        }
        break;
    default:
        break;
    }
    return FALSE;
}

} // namespace

void ShowAboutBox(HWND owner) {
    DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_ABOUT), owner, AboutProc, 0);
}

bool ShowPortSettings(HWND owner, const std::string& portName, ComSettings& settings) {
    // The form holds a copy, so the caller's settings change only when the dialog ends with IDOK.
    PortForm form{portName, settings};
    if (DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_PORT_SETTINGS), owner,
                        PortSettingsProc, reinterpret_cast<LPARAM>(&form)) != IDOK) {
        return false;
    }
    settings = form.settings;
    return true;
}

std::optional<std::string> AskNetworkPortName(HWND owner) {
    std::string name;
    if (DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_NETWORK_PORT), owner, NetworkPortProc,
                        reinterpret_cast<LPARAM>(&name)) != IDOK) {
        return std::nullopt;
    }
    // A name that is empty after trimming, such as "   ", gives nullopt, the same result as
    // Cancel.
    name = std::string(Trim(name));
    if (name.empty()) {
        return std::nullopt;
    }
    return name;
}

void OpenTechnicianGuide(HWND owner) {
    const std::string path = TechnicianGuidePath();
    const std::wstring file = Wide(path);
    // An empty path skips the disk lookup and is reported as missing, as is a path that names a
    // directory.
    const DWORD attributes = path.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(file.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        MessageBoxW(owner, Wide(TechnicianGuideMissing(path)).c_str(), L"Technician's guide",
                    MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    SHELLEXECUTEINFOW open{};
    open.cbSize = sizeof(open);
    // SEE_MASK_FLAG_NO_UI keeps the shell from showing its own error box, so a failure is reported
    // by the message below. SEE_MASK_NOASYNC makes the call wait until the open has finished
    // before it returns.
    open.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    open.hwnd = owner;
    open.lpVerb = L"open";
    open.lpFile = file.c_str();
    open.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&open)) {
        // The reason is taken right after the failed call, before the message box is built.
        const std::string reason = LastSysError().text;
        MessageBoxW(owner,
                    Wide("The technician's guide could not be opened: " + path + "\n" + reason).c_str(),
                    L"Technician's guide", MB_OK | MB_ICONEXCLAMATION);
    }
}

} // namespace ostrel
