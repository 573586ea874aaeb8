// The driver's steps that check the window fits its screen: it lies within the monitor's work area,
// and a control below the fold can be scrolled into view, as a person with a small screen would.
#include "driver_steps.h"
#include "win32gui/resource.h"

#include <chrono>
#include <string>
#include <thread>

namespace driver {

namespace {

std::string Describe(const RECT& r) {
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" + std::to_string(r.right) +
           "," + std::to_string(r.bottom) + ")";
}

} // namespace

bool Session::OnScreen(std::string& result) {
    RECT frame{};
    GetWindowRect(window_, &frame);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &monitor);
    const RECT& work = monitor.rcWork;
    result = "window " + Describe(frame) + " on work area " + Describe(work);
    return frame.left >= work.left && frame.top >= work.top && frame.right <= work.right &&
           frame.bottom <= work.bottom;
}

bool Session::Reach(HWND control, std::string& result) {
    // As a person would: the window's scroll bars, one arrow click at a time, towards the control, until
    // it lies wholly in the window's client area (above the status bar) and on the screen.
    HWND status = GetDlgItem(window_, IDC_STATUS_BAR);
    constexpr int kMostSteps = 400;
    for (int step = 0; step < kMostSteps; ++step) {
        RECT client{};
        GetClientRect(window_, &client);
        MapWindowPoints(window_, nullptr, reinterpret_cast<POINT*>(&client), 2);
        if (status != nullptr && status != control) {
            RECT bar{};
            GetWindowRect(status, &bar);
            client.bottom = std::min(client.bottom, bar.top);
        }
        MONITORINFO monitor{};
        monitor.cbSize = sizeof(monitor);
        GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &monitor);
        RECT view{};
        IntersectRect(&view, &client, &monitor.rcWork);
        RECT place{};
        GetWindowRect(control, &place);
        result = Describe(place) + " in view " + Describe(view);
        if (place.left >= view.left && place.top >= view.top && place.right <= view.right &&
            place.bottom <= view.bottom) {
            return true;
        }
        DWORD_PTR ignored = 0;
        if (place.bottom > view.bottom || place.top < view.top) {
            SendMessageTimeoutW(window_, WM_VSCROLL, place.bottom > view.bottom ? SB_LINEDOWN : SB_LINEUP, 0,
                                SMTO_ABORTIFHUNG, 5000, &ignored);
        }
        if (place.right > view.right || place.left < view.left) {
            SendMessageTimeoutW(window_, WM_HSCROLL, place.right > view.right ? SB_LINERIGHT : SB_LINELEFT, 0,
                                SMTO_ABORTIFHUNG, 5000, &ignored);
        }
        RECT moved{};
        GetWindowRect(control, &moved);
        if (EqualRect(&moved, &place)) {
            result += ": the window does not scroll it into view";
            return false;
        }
    }
    result += ": still out of view";
    return false;
}

} // namespace driver
