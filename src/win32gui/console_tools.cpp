// The Windows window's menu and the console tools that the Linux window has as well: the labels of the
// menu and the console's controls from the window's label table, the menu's commands, Connect and
// Disconnect, the command line's line ending and hex input, and View > Scrollback.
#include "app/command_line_bytes.h"
#include "app/window_labels.h"
#include "win32gui/main_dialog.h"
#include "win32gui/resource.h"
#include "win32gui/small_dialogs.h"
#include "win32gui/win_text.h"

#include <iterator>

namespace ostrel {

namespace {

// Pairs a control or menu command ID with the window label whose text it shows. Both tables below
// are built from it.
struct LabelledControl {
    int id;
    WindowLabel label;
};

// IDC_CONNECT starts as Connect here. ShowLinkControls later switches it between Connect and
// Disconnect.
constexpr LabelledControl kLabelledControls[] = {
    {IDC_PORT_LABEL, WindowLabel::PortList}, {IDC_CONFIG, WindowLabel::Config},
    {IDC_SEND, WindowLabel::SendCmd},        {IDC_HEX_INPUT, WindowLabel::HexInput},
    {IDC_BREAK, WindowLabel::Break},         {IDC_LOG_TIME, WindowLabel::LogProcessingTime},
    {IDC_CONNECT, WindowLabel::Connect},
};

// Renamed by command ID with SetCommandText on the top menu. A by-command lookup also searches
// submenus, so File, View and Help items all resolve from one table.
constexpr LabelledControl kLabelledCommands[] = {
    {IDM_ABOUT, WindowLabel::About},
    {IDM_UPDATE, WindowLabel::UpdateReader},
    {IDM_TRAFFIC_LOG, WindowLabel::LogTraffic},
    {IDM_SAVE_CONSOLE, WindowLabel::SaveConsole},
    {IDM_EXIT, WindowLabel::Exit},
    {IDM_TIMESTAMPS, WindowLabel::Timestamps},
    {IDM_HEX_VIEW, WindowLabel::HexView},
    {IDM_FIND, WindowLabel::Find},
    {IDM_FIND_NEXT, WindowLabel::FindNext},
    {IDM_FIND_PREVIOUS, WindowLabel::FindPrevious},
    {IDM_LARGER, WindowLabel::LargerText},
    {IDM_SMALLER, WindowLabel::SmallerText},
    {IDM_GUIDE, WindowLabel::TechnicianGuide},
};

// Index i names the same choice here and in kScrollbackChoices. ApplyLabels, OnScrollbackCommand
// and ShowViewChoices all depend on the two arrays keeping the same order.
constexpr int kScrollbackCommands[kScrollbackChoiceCount] = {IDM_SCROLLBACK_0, IDM_SCROLLBACK_1,
                                                             IDM_SCROLLBACK_2, IDM_SCROLLBACK_3};

// A menu entry's text: the label, then its keys after a tab, as Windows shows them right-aligned.
std::wstring MenuText(WindowLabel label) {
    std::string text = LabelText(label);
    // A label with keys K becomes "label\tK". A label with an empty key string gets no tab, so no
    // empty right-hand column is shown.
    if (*LabelKeys(label) != '\0') {
        text += "\t";
        text += LabelKeys(label);
    }
    return Wide(text);
}

// Popups have no command ID, so this addresses them by zero-based position (TRUE). The wide string
// must stay alive until SetMenuItemInfoW returns, which the local variable ensures.
void SetPopupText(HMENU menu, int position, const char* text) {
    MENUITEMINFOW item{};
    item.cbSize = sizeof(item);
    item.fMask = MIIM_STRING;
    std::wstring wide = Wide(text);
    item.dwTypeData = wide.data();
    SetMenuItemInfoW(menu, static_cast<UINT>(position), TRUE, &item);
}

// Addresses an item by command ID (FALSE). dwTypeData takes a non-const pointer, so the const text
// is copied into a local whose data() can be passed.
void SetCommandText(HMENU menu, int id, const std::wstring& text) {
    MENUITEMINFOW item{};
    item.cbSize = sizeof(item);
    item.fMask = MIIM_STRING;
    std::wstring copy = text;
    item.dwTypeData = copy.data();
    SetMenuItemInfoW(menu, static_cast<UINT>(id), FALSE, &item);
}

} // namespace

// Runs once from OnInit. The line-ending combo is appended to, so its entry i is kLineEndings[i].
// PullCommandChoices and PushCommandChoices map the selection by that index.
void MainDialog::ApplyLabels() {
    HWND window = Window();
    for (const LabelledControl& control : kLabelledControls) {
        SetDlgItemTextW(window, control.id, Wide(LabelText(control.label)).c_str());
    }
    HMENU menu = GetMenu(window);
    // Positions 0, 1 and 2 are File, View and Help in the menu resource's order.
    SetPopupText(menu, 0, LabelText(WindowLabel::MenuFile));
    SetPopupText(menu, 1, LabelText(WindowLabel::MenuView));
    SetPopupText(menu, 2, LabelText(WindowLabel::MenuHelp));
    for (const LabelledControl& command : kLabelledCommands) {
        SetCommandText(menu, command.id, MenuText(command.label));
    }
    // Scrollback is the View menu's last entry.
    HMENU view = GetSubMenu(menu, 1);
    // If View has 6 entries, Scrollback is at position 5, and its submenu is GetSubMenu(view, 5).
    const int scrollbackPosition = GetMenuItemCount(view) - 1;
    SetPopupText(view, scrollbackPosition, LabelText(WindowLabel::Scrollback));
    HMENU sizes = GetSubMenu(view, scrollbackPosition);
    for (size_t i = 0; i < kScrollbackChoiceCount; ++i) {
        // The scrollback choices take their labels from kScrollbackChoices, not from the label
        // table.
        SetCommandText(sizes, kScrollbackCommands[i], Wide(kScrollbackChoices[i].label));
    }
    HWND endings = GetDlgItem(window, IDC_LINE_ENDING);
    for (const LineEnding ending : kLineEndings) {
        SendMessageW(endings, CB_ADDSTRING, 0,
                     reinterpret_cast<LPARAM>(Wide(LineEndingName(ending)).c_str()));
    }
}

// Menu commands do nothing while the activity is not idle. Scrollback IDs are tried first because
// the switch has no cases for them.
void MainDialog::OnMenu(int id) {
    if (!dlg_.Activity().Idle()) {
        return;
    }
    HWND window = Window();
    if (OnScrollbackCommand(id)) {
        return;
    }
    switch (id) {
    case IDM_ABOUT:
        ShowAboutBox(window);
        // Focus goes back to the command line once the modal box closes.
        dlg_.FocusCommandLine();
        break;
    case IDM_UPDATE:
        OnUpdateReader();
        break;
    case IDM_TRAFFIC_LOG:
        dlg_.OnTrafficLog();
        // A traffic log that starts or stops shows in the status bar.
        RefreshStatusBar();
        break;
    case IDM_SAVE_CONSOLE:
        dlg_.OnSaveConsole(hexShown_);
        break;
    case IDM_EXIT:
        OnClose();
        break;
    case IDM_GUIDE:
        OpenTechnicianGuide(window);
        dlg_.FocusCommandLine();
        break;
    case IDM_TIMESTAMPS:
        dlg_.OnWallClockStamps();
        CheckMenuItem(GetMenu(window), IDM_TIMESTAMPS,
                      dlg_.Console().WallClockStamps() ? MF_CHECKED : MF_UNCHECKED);
        break;
    case IDM_HEX_VIEW:
        ShowHexView(!hexShown_);
        // ShowHexView changes hexShown_, so the check mark reads the new state.
        CheckMenuItem(GetMenu(window), IDM_HEX_VIEW, hexShown_ ? MF_CHECKED : MF_UNCHECKED);
        break;
    case IDM_FIND:
        OpenFind();
        break;
    case IDM_FIND_NEXT:
    case IDM_FIND_PREVIOUS:
        // With no search text yet, Find Next and Find Previous open the Find box instead of
        // searching for nothing.
        if (findText_[0] == L'\0') {
            OpenFind();
        } else {
            FindAgain(id == IDM_FIND_NEXT);
        }
        break;
    case IDM_LARGER:
        ChangeFontSize(1);
        break;
    case IDM_SMALLER:
        ChangeFontSize(-1);
        break;
    default:
        break;
    }
}

// Returns true for the console's own controls, even for notifications they ignore, so OnCommand
// stops there. Returns false for any other ID.
bool MainDialog::OnConsoleTool(int id, int code) {
    HWND window = Window();
    switch (id) {
    case IDC_CONNECT:
        if (code == BN_CLICKED) {
            if (dlg_.Connected()) {
                dlg_.OnDisconnect();
            } else {
                dlg_.OnConnect();
            }
            // Refreshes the port list, the button's caption, Break, DTR, RTS and the status bar
            // after the link changed.
            OnPortChosen();
        }
        return true;
    case IDC_HEX_INPUT:
        if (code == BN_CLICKED) {
            // The line-ending combo is disabled while Hex input is checked. PushCommandChoices
            // applies the same rule when it restores the settings.
            EnableWindow(GetDlgItem(window, IDC_LINE_ENDING),
                         IsDlgButtonChecked(window, IDC_HEX_INPUT) != BST_CHECKED);
        }
        return true;
    case IDC_LINE_ENDING:
        // The selection is read only when PullCommandChoices runs.
        return true;
    default:
        return false;
    }
}

// For example, IDM_SCROLLBACK_2 sets kScrollbackChoices[2].lines.
bool MainDialog::OnScrollbackCommand(int id) {
    for (size_t i = 0; i < kScrollbackChoiceCount; ++i) {
        if (kScrollbackCommands[i] == id) {
            dlg_.OnScrollback(kScrollbackChoices[i].lines);
            return true;
        }
    }
    return false;
}

// Runs on WM_INITMENUPOPUP for any popup. Check marks go on the main menu by ID, while the radio
// mark goes on the popup that is about to open. When no choice equals the console's line count, no
// radio mark is set.
void MainDialog::ShowViewChoices(HMENU popup) {
    HMENU menu = GetMenu(Window());
    CheckMenuItem(menu, IDM_TIMESTAMPS, dlg_.Console().WallClockStamps() ? MF_CHECKED : MF_UNCHECKED);
    CheckMenuItem(menu, IDM_HEX_VIEW, hexShown_ ? MF_CHECKED : MF_UNCHECKED);
    for (size_t i = 0; i < kScrollbackChoiceCount; ++i) {
        if (kScrollbackChoices[i].lines == dlg_.Console().ScrollbackLines()) {
            // Marks the chosen ID and clears the others between the first and last scrollback ID.
            CheckMenuRadioItem(popup, kScrollbackCommands[0], kScrollbackCommands[kScrollbackChoiceCount - 1],
                               kScrollbackCommands[i], MF_BYCOMMAND);
        }
    }
}

void MainDialog::ShowLinkControls() {
    HWND window = Window();
    const bool connected = dlg_.Connected();
    SetDlgItemTextW(window, IDC_CONNECT,
                    Wide(LabelText(connected ? WindowLabel::Disconnect : WindowLabel::Connect)).c_str());
    // A break needs a line to hold low.
    EnableWindow(GetDlgItem(window, IDC_BREAK), connected ? TRUE : FALSE);
    // ModemLineOn(true) is DTR and false is RTS, matching OnModemLine(id == IDC_DTR, ...).
    CheckDlgButton(window, IDC_DTR, dlg_.ModemLineOn(true) ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(window, IDC_RTS, dlg_.ModemLineOn(false) ? BST_CHECKED : BST_UNCHECKED);
}

void MainDialog::PullCommandChoices() {
    HWND window = Window();
    // With no selection, CB_GETCURSEL gives CB_ERR (-1). Any index outside kLineEndings falls back
    // to kLineEndings[0].
    const auto index = static_cast<int>(SendDlgItemMessageW(window, IDC_LINE_ENDING, CB_GETCURSEL, 0, 0));
    dlg_.lineEnding =
        kLineEndings[index >= 0 && index < static_cast<int>(std::size(kLineEndings)) ? index : 0];
    dlg_.hexInput = IsDlgButtonChecked(window, IDC_HEX_INPUT) == BST_CHECKED;
}

void MainDialog::PushCommandChoices() {
    HWND window = Window();
    // If lineEnding matches no entry, the combo keeps its current selection.
    for (size_t i = 0; i < std::size(kLineEndings); ++i) {
        if (kLineEndings[i] == dlg_.lineEnding) {
            SendDlgItemMessageW(window, IDC_LINE_ENDING, CB_SETCURSEL, i, 0);
        }
    }
    CheckDlgButton(window, IDC_HEX_INPUT, dlg_.hexInput ? BST_CHECKED : BST_UNCHECKED);
    EnableWindow(GetDlgItem(window, IDC_LINE_ENDING), dlg_.hexInput ? FALSE : TRUE);
}

} // namespace ostrel
