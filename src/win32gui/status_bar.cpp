// The main window's status bar: the link's port, line settings and state, and the traffic log while
// one runs.
#include "app/link_status_tracker.h"
#include "app/window_labels.h"
#include "base/messages.h"
#include "platform/ticks.h"
#include "win32gui/main_dialog.h"
#include "win32gui/resource.h"
#include "win32gui/win_text.h"

#include <algorithm>
#include <commctrl.h>
#include <filesystem>

namespace ostrel {

namespace {

// The status bar's traffic log part, when a log runs.
constexpr int kTrafficPartWidth = 260;
// The period of the kReconnectTimerId timer, which RefreshStatusBar keeps set only while the
// tracker's view says the link is reconnecting.
constexpr UINT kReconnectTickMs = 1000;

} // namespace

void MainDialog::CreateStatusBar() {
    HWND window = Window();
    status_ = CreateWindowExW(0, STATUSCLASSNAMEW, L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, window,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDC_STATUS_BAR)),
                              GetModuleHandleW(nullptr), nullptr);
    // The window grows by the bar's height, so the bar takes new room below the controls instead
    // of covering the ones at the bottom.
    RECT bar{};
    GetWindowRect(status_, &bar);
    RECT frame{};
    GetWindowRect(window, &frame);
    SetWindowPos(window, nullptr, 0, 0, frame.right - frame.left,
                 frame.bottom - frame.top + (bar.bottom - bar.top),
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // WM_SIZE makes the status control lay itself out along the bottom of the now taller client
    // area.
    SendMessageW(status_, WM_SIZE, 0, 0);
}

void MainDialog::RefreshStatusBar() {
    HWND window = Window();
    if (window == nullptr || status_ == nullptr) {
        return;
    }
    const LinkStatusView view =
        statusTracker_.Refresh(dlg_.Link(), dlg_.LastOpenFailure(), GetTickCount64(), dlg_.PortNote());
    // reconnectTicking_ remembers whether the timer is set, so SetTimer and KillTimer are called
    // once per change of state, not on every refresh.
    if (view.reconnecting && !reconnectTicking_) {
        ::SetTimer(window, kReconnectTimerId, kReconnectTickMs, nullptr);
        reconnectTicking_ = true;
    } else if (!view.reconnecting && reconnectTicking_) {
        ::KillTimer(window, kReconnectTimerId);
        reconnectTicking_ = false;
    }
    // The log may have stopped itself (a failed write): the bar and the menu follow it here.
    const std::string logPath = dlg_.Traffic().Path();
    RECT client{};
    GetClientRect(window, &client);
    // Right edges of the parts, where -1 means the client's right edge. With a log in an
    // 800-pixel-wide window, the link part ends at 540 and the log part fills the rest; without a
    // log, one part takes the whole bar. std::max keeps a very narrow window's edge at 0.
    int parts[2] = {logPath.empty() ? -1 : std::max(0, static_cast<int>(client.right) - kTrafficPartWidth),
                    -1};
    SendMessageW(status_, SB_SETPARTS, logPath.empty() ? 1 : 2, reinterpret_cast<LPARAM>(parts));
    const std::wstring linkText = Wide(view.text);
    SendMessageW(status_, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(linkText.c_str()));
    if (!logPath.empty()) {
        const std::wstring traffic =
            Wide(std::string(kStatusTrafficLog) + std::filesystem::path(logPath).filename().string());
        SendMessageW(status_, SB_SETTEXTW, 1, reinterpret_cast<LPARAM>(traffic.c_str()));
    }
    // The Traffic log menu item's label switches between starting and stopping, following whether
    // a log path is set.
    const std::wstring menuText =
        Wide(LabelText(logPath.empty() ? WindowLabel::LogTraffic : WindowLabel::StopTrafficLog));
    ModifyMenuW(GetMenu(window), IDM_TRAFFIC_LOG, MF_BYCOMMAND | MF_STRING, IDM_TRAFFIC_LOG,
                menuText.c_str());
}

} // namespace ostrel
