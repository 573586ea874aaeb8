// The console column of the main window: the receive window and the hex view in its place, the byte
// protocols and the processing time, the pause image, the console's text size, Find, and the command
// line's history on Up and Down.
#include "settings/console_profile.h"
#include "win32gui/main_dialog.h"
#include "win32gui/resource.h"
#include "win32gui/win_text.h"

#include <algorithm>
#include <commctrl.h>

namespace ostrel {

namespace {

// The console font's own size when the profile holds none.
constexpr int kConsoleDefaultPoints = 9;

// Whether the pane is scrolled to its end, so that new lines should keep it there.
bool FollowsEnd(HWND pane) {
    SCROLLINFO info{};
    info.cbSize = sizeof(info);
    info.fMask = SIF_ALL;
    if (!GetScrollInfo(pane, SB_VERT, &info) || info.nPage == 0) {
        return true;
    }
    return info.nPos + static_cast<int>(info.nPage) > info.nMax;
}

// Replaces a read-only or written-by-us pane's text, staying at its end or where the user scrolled (or
// where Find holds a match: hold).
void ShowPaneText(HWND pane, const std::wstring& text, bool hold = false) {
    const bool following = !hold && FollowsEnd(pane);
    const LRESULT firstLine = SendMessageW(pane, EM_GETFIRSTVISIBLELINE, 0, 0);
    SetWindowTextW(pane, text.c_str());
    if (following) {
        const auto end = static_cast<WPARAM>(text.size());
        SendMessageW(pane, EM_SETSEL, end, static_cast<LPARAM>(end));
        SendMessageW(pane, EM_SCROLLCARET, 0, 0);
    } else {
        SendMessageW(pane, EM_LINESCROLL, 0, firstLine);
    }
}

} // namespace

void MainDialog::ShowConsole(bool receiveWindow) {
    HWND window = Window();
    if (window == nullptr) {
        return;
    }
    if (receiveWindow) {
        ShowReceiveText();
    }
    if (hexShown_) {
        RefreshHexView();
    }
    ConsoleLog& console = dlg_.Console();
    SetWindowTextIfChanged(GetDlgItem(window, IDC_TX_LINE), Wide(console.TransmitByteProtocol()));
    SetWindowTextIfChanged(GetDlgItem(window, IDC_RX_LINE), Wide(console.ReceiveByteProtocol()));
    SetWindowTextIfChanged(GetDlgItem(window, IDC_PROCESSING_TIME), Wide(console.ProcessingTimeText()));
}

void MainDialog::ShowReceiveText() {
    HWND edit = GetDlgItem(Window(), IDC_RECEIVE);
    const std::wstring text = WideFromBytes(dlg_.Console().ShownText());
    if (text == shownReceive_ && WindowTextW(edit) == text) {
        return;
    }
    // While Find holds a match the receive text is not trimmed (OnFindHold): the match keeps its place
    // as lines are added, and stays selected and in view.
    const bool hold = heldMatch_ && !hexShown_ && text.compare(0, shownReceive_.size(), shownReceive_) == 0;
    ShowPaneText(edit, text, hold);
    if (hold) {
        SendMessageW(edit, EM_SETSEL, heldMatch_->first, static_cast<LPARAM>(heldMatch_->second));
    } else {
        heldMatch_.reset();
    }
    shownReceive_ = text;
}

void MainDialog::ShowHexView(bool on) {
    HWND window = Window();
    hexShown_ = on;
    ShowWindow(GetDlgItem(window, IDC_HEX_VIEW), on ? SW_SHOW : SW_HIDE);
    ShowWindow(GetDlgItem(window, IDC_RECEIVE), on ? SW_HIDE : SW_SHOW);
    if (on) {
        RefreshHexView();
    }
}

void MainDialog::RefreshHexView() {
    HWND pane = GetDlgItem(Window(), IDC_HEX_VIEW);
    const std::wstring text = WideFromBytes(dlg_.HexLog().Text());
    if (WindowTextW(pane) != text) {
        ShowPaneText(pane, text);
    }
}

HWND MainDialog::ShownPane() const {
    return GetDlgItem(Window(), hexShown_ ? IDC_HEX_VIEW : IDC_RECEIVE);
}

void MainDialog::ApplyConsoleFont() {
    HWND window = Window();
    const int points = dlg_.ConsoleFontSize() != 0 ? dlg_.ConsoleFontSize() : kConsoleDefaultPoints;
    HDC dc = GetDC(window);
    const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(window, dc);
    HFONT font = CreateFontW(-MulDiv(points, dpi, 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                             DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                             FIXED_PITCH | FF_MODERN, L"Courier New");
    if (font == nullptr) {
        return;
    }
    for (const int id : {IDC_COMMAND, IDC_TX_LINE, IDC_RX_LINE, IDC_RECEIVE, IDC_HEX_VIEW}) {
        SendDlgItemMessageW(window, id, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    }
    if (consoleFont_ != nullptr) {
        DeleteObject(consoleFont_);
    }
    consoleFont_ = font;
}

void MainDialog::ChangeFontSize(int steps) {
    const int points = dlg_.ConsoleFontSize() != 0 ? dlg_.ConsoleFontSize() : kConsoleDefaultPoints;
    dlg_.SetConsoleFontSize(std::clamp(points + steps, kConsoleFontMinPoints, kConsoleFontMaxPoints));
    ApplyConsoleFont();
}

void MainDialog::UpdatePauseImage() {
    HWND window = Window();
    if (window == nullptr) {
        return;
    }
    const bool paused = dlg_.Console().DisplayPaused();
    SendDlgItemMessageW(window, IDC_PAUSE, BM_SETIMAGE, IMAGE_ICON,
                        reinterpret_cast<LPARAM>(paused ? playIcon_ : pauseIcon_));
}

void MainDialog::OpenFind() {
    if (findDialog_ != nullptr) {
        SetActiveWindow(findDialog_);
        return;
    }
    find_ = FINDREPLACEW{};
    find_.lStructSize = sizeof(find_);
    find_.hwndOwner = Window();
    find_.lpstrFindWhat = findText_;
    find_.wFindWhatLen = static_cast<WORD>(std::size(findText_));
    find_.Flags = FR_DOWN | (matchCase_ ? FR_MATCHCASE : 0) | FR_HIDEWHOLEWORD;
    findDialog_ = FindTextW(&find_);
}

void MainDialog::OnFindMessage(const FINDREPLACEW& find) {
    if ((find.Flags & FR_DIALOGTERM) != 0) {
        findDialog_ = nullptr;
        // Closed: the scrollback applies again and the receive window follows the newest line.
        heldMatch_.reset();
        findHold_.Closed();
        HWND pane = GetDlgItem(Window(), IDC_RECEIVE);
        const auto end = static_cast<WPARAM>(GetWindowTextLengthW(pane));
        SendMessageW(pane, EM_SETSEL, end, static_cast<LPARAM>(end));
        SendMessageW(pane, EM_SCROLLCARET, 0, 0);
        dlg_.FocusCommandLine();
        return;
    }
    if ((find.Flags & FR_FINDNEXT) != 0) {
        matchCase_ = (find.Flags & FR_MATCHCASE) != 0;
        FindAgain((find.Flags & FR_DOWN) != 0);
    }
}

bool MainDialog::FindAgain(bool forward) {
    HWND pane = ShownPane();
    const std::wstring text = WindowTextW(pane);
    const std::wstring what = findText_;
    if (what.empty()) {
        return false;
    }
    DWORD start = 0;
    DWORD end = 0;
    SendMessageW(pane, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    // Where the match lies is the console's rule (FindInText); the window only selects it. A wchar_t
    // is a UTF-16 unit here, as the edit control counts.
    const std::u16string text16(text.begin(), text.end());
    const std::u16string what16(what.begin(), what.end());
    const auto match = FindInText(text16, what16, start, end, forward, matchCase_);
    if (!match) {
        MessageBox("\"" + Narrow(findText_) + "\" not found", "Find", MsgIcon::Information);
        return false;
    }
    const auto from = static_cast<DWORD>(match->at);
    const auto to = static_cast<DWORD>(match->at + match->length);
    SendMessageW(pane, EM_SETSEL, from, static_cast<LPARAM>(to));
    SendMessageW(pane, EM_SCROLLCARET, 0, 0);
    if (!hexShown_) {
        heldMatch_ = std::make_pair(from, to);
        findHold_.Matched();
    }
    return true;
}

void MainDialog::RecallHistory(bool older) {
    HWND edit = GetDlgItem(Window(), IDC_COMMAND);
    CommandHistory& history = dlg_.History();
    const auto recalled = older ? history.Older(WindowText(edit)) : history.Newer();
    if (!recalled) {
        return;
    }
    SetWindowTextW(edit, Wide(*recalled).c_str());
    const auto length = static_cast<WPARAM>(GetWindowTextLengthW(edit));
    SendMessageW(edit, EM_SETSEL, length, static_cast<LPARAM>(length));
}

LRESULT CALLBACK MainDialog::CommandEditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                             DWORD_PTR selfPointer) {
    auto* self = reinterpret_cast<MainDialog*>(selfPointer);
    if (message == WM_KEYDOWN && (wParam == VK_UP || wParam == VK_DOWN)) {
        self->RecallHistory(wParam == VK_UP);
        return 0;
    }
    if (message == WM_CHAR || message == WM_PASTE || message == WM_CUT || message == WM_CLEAR) {
        // Typing ends a recall: the next Up starts again from the newest command.
        self->dlg_.History().EndRecall();
    }
    if (message == WM_NCDESTROY) {
        RemoveWindowSubclass(edit, CommandEditProc, 1);
    }
    return DefSubclassProc(edit, message, wParam, lParam);
}

} // namespace ostrel
