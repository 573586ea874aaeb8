/*
 * Fits a dialog to the work area of its monitor and scrolls its layout when it does not fit.
 * Attach names the window and a pinned child, a bar kept at the bottom that is neither measured
 * nor scrolled. Fit measures the other children, sizes and places the window, and sets the scroll
 * bars through UpdateBars. Scrolling moves the children themselves: ScrollTo shifts each one by
 * the change in offset_, which holds how far the content is scrolled. Handle turns scroll bar,
 * wheel and size messages into these calls, and Reveal scrolls a control into view.
 */
#include "win32gui/window_fit.h"

#include <algorithm>

namespace ostrel {

namespace {

// The margin right of and below the outermost controls, and one step of the scroll bars' arrows, in
// dialog units (they follow the dialog's font, and so the dots per inch).
constexpr int kMarginDlu = 7;
constexpr int kLineDlu = 8;

RECT DialogUnits(HWND window, int x, int y) {
    // MapDialogRect turns dialog units into pixels for the window's font, so right and bottom come
    // back as x and y in pixels.
    RECT units{0, 0, x, y};
    MapDialogRect(window, &units);
    return units;
}

// The new position for a scroll bar message, or the current one for a code it does not move.
int ScrolledPosition(HWND window, int bar, int code, int line) {
    SCROLLINFO info{};
    info.cbSize = sizeof(info);
    info.fMask = SIF_ALL;
    GetScrollInfo(window, bar, &info);
    const int page = static_cast<int>(info.nPage);
    // Positions are not limited here; ScrollTo clamps them, so SB_BOTTOM's nMax becomes the last
    // offset that can be scrolled to. SIF_ALL includes SIF_TRACKPOS, which fills nTrackPos during
    // a drag.
    switch (code) {
    case SB_LINEUP:
        return info.nPos - line;
    case SB_LINEDOWN:
        return info.nPos + line;
    case SB_PAGEUP:
        return info.nPos - page;
    case SB_PAGEDOWN:
        return info.nPos + page;
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION:
        return info.nTrackPos;
    case SB_TOP:
        return 0;
    case SB_BOTTOM:
        return info.nMax;
    default:
        return info.nPos;
    }
}

} // namespace

void WindowFit::Attach(HWND window, HWND pinned) {
    window_ = window;
    pinned_ = pinned;
}

int WindowFit::PinnedHeight() const {
    RECT bar{};
    if (pinned_ != nullptr) {
        GetWindowRect(pinned_, &bar);
    }
    return bar.bottom - bar.top;
}

SIZE WindowFit::Visible() const {
    RECT client{};
    GetClientRect(window_, &client);
    // The pinned bar's height is not part of the scrollable view, and the height never goes
    // negative.
    return {client.right, std::max(0L, client.bottom - PinnedHeight())};
}

void WindowFit::Home() {
    ScrollTo(0, 0);
}

void WindowFit::Fit(bool centre) {
    if (window_ == nullptr) {
        return;
    }
    // Scrolling back to the origin first makes the children's rectangles layout coordinates rather
    // than shifted ones.
    Home();
    // The layout's extent: every control, shown or not (a hidden group may be shown later).
    RECT extent{};
    for (HWND child = GetWindow(window_, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        if (child == pinned_) {
            continue;
        }
        RECT place{};
        GetWindowRect(child, &place);
        MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&place), 2);
        extent.right = std::max(extent.right, place.right);
        extent.bottom = std::max(extent.bottom, place.bottom);
    }
    const RECT margin = DialogUnits(window_, kMarginDlu, kMarginDlu);
    // For example, controls reaching 300 pixels to the right, with a margin that maps to 11
    // pixels, give a content width of 311.
    content_ = {extent.right + margin.right, extent.bottom + margin.bottom};

    // The window the whole layout needs, cut to the work area of the monitor it is on; where it is cut,
    // the other way gets room for the scroll bar that comes with it.
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &monitor);
    const RECT& work = monitor.rcWork;
    const long workWidth = work.right - work.left;
    const long workHeight = work.bottom - work.top;
    RECT frame{0, 0, content_.cx, content_.cy + PinnedHeight()};
    AdjustWindowRectEx(
        &frame, static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_STYLE)) & ~(WS_VSCROLL | WS_HSCROLL),
        GetMenu(window_) != nullptr, static_cast<DWORD>(GetWindowLongPtrW(window_, GWL_EXSTYLE)));
    long width = frame.right - frame.left;
    long height = frame.bottom - frame.top;
    // For example, a frame 900 pixels tall on an 860-pixel work area gets a vertical scroll bar,
    // so its width grows by that bar's width before both sizes are cut.
    if (height > workHeight) {
        width += GetSystemMetrics(SM_CXVSCROLL);
    }
    if (width > workWidth) {
        height += GetSystemMetrics(SM_CYHSCROLL);
    }
    width = std::min(width, workWidth);
    height = std::min(height, workHeight);
    RECT now{};
    GetWindowRect(window_, &now);
    const long left = centre ? work.left + (workWidth - width) / 2
                             : std::clamp(static_cast<long>(now.left), work.left, work.right - width);
    const long top = centre ? work.top + (workHeight - height) / 2
                            : std::clamp(static_cast<long>(now.top), work.top, work.bottom - height);
    SetWindowPos(window_, nullptr, static_cast<int>(left), static_cast<int>(top), static_cast<int>(width),
                 static_cast<int>(height), SWP_NOZORDER | SWP_NOACTIVATE);
    UpdateBars();
}

void WindowFit::UpdateBars() {
    // SetScrollInfo showing or hiding a bar resizes the client area and sends WM_SIZE, which comes
    // back here through Handle; updating_ stops that recursion.
    if (updating_) {
        return;
    }
    updating_ = true;
    // A bar that comes or goes changes the client area: the second pass sees the final one.
    for (int pass = 0; pass < 2; ++pass) {
        const SIZE visible = Visible();
        // The range is 0..content-1 with the visible size as the page. The system hides a bar
        // whose page covers the range, as with 300 pixels of content in a 400-pixel view.
        SCROLLINFO horizontal{sizeof(horizontal),
                              SIF_RANGE | SIF_PAGE | SIF_POS,
                              0,
                              content_.cx - 1,
                              static_cast<UINT>(visible.cx),
                              offset_.x,
                              0};
        SetScrollInfo(window_, SB_HORZ, &horizontal, TRUE);
        SCROLLINFO vertical{sizeof(vertical),
                            SIF_RANGE | SIF_PAGE | SIF_POS,
                            0,
                            content_.cy - 1,
                            static_cast<UINT>(visible.cy),
                            offset_.y,
                            0};
        SetScrollInfo(window_, SB_VERT, &vertical, TRUE);
    }
    updating_ = false;
    // The offset is clamped again for the final view, for example after the window grew.
    ScrollTo(offset_.x, offset_.y);
    if (pinned_ != nullptr) {
        SendMessageW(pinned_, WM_SIZE, 0, 0);
    }
}

void WindowFit::ScrollTo(int x, int y) {
    if (window_ == nullptr) {
        return;
    }
    const SIZE visible = Visible();
    // For example, content 600 high in a view 400 high limits y to 0..200, and content smaller
    // than the view limits it to 0.
    x = std::clamp(x, 0, std::max(0, static_cast<int>(content_.cx - visible.cx)));
    y = std::clamp(y, 0, std::max(0, static_cast<int>(content_.cy - visible.cy)));
    // Scrolling down makes dy negative, so every child moves up by the same amount.
    const int dx = offset_.x - x;
    const int dy = offset_.y - y;
    if (dx == 0 && dy == 0) {
        return;
    }
    offset_ = {x, y};
    int count = 0;
    for (HWND child = GetWindow(window_, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        ++count;
    }
    // All moves are made as one batch. If the batch cannot be made, the remaining children are
    // skipped and it is not ended.
    HDWP moves = BeginDeferWindowPos(count);
    for (HWND child = GetWindow(window_, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        if (child == pinned_ || moves == nullptr) {
            continue;
        }
        RECT place{};
        GetWindowRect(child, &place);
        MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&place), 2);
        moves = DeferWindowPos(moves, child, nullptr, place.left + dx, place.top + dy, 0, 0,
                               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    if (moves != nullptr) {
        EndDeferWindowPos(moves);
    }
    SetScrollPos(window_, SB_HORZ, x, TRUE);
    SetScrollPos(window_, SB_VERT, y, TRUE);
    // Moved children leave stale pixels behind, so the window and all its children repaint.
    RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

bool WindowFit::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    if (window_ == nullptr) {
        return false;
    }
    switch (message) {
    case WM_VSCROLL:
    case WM_HSCROLL: {
        if (lParam != 0) {
            return false; // a scroll bar control's, not the window's own
        }
        const RECT line = DialogUnits(window_, kLineDlu, kLineDlu);
        if (message == WM_VSCROLL) {
            ScrollTo(offset_.x, ScrolledPosition(window_, SB_VERT, LOWORD(wParam), line.bottom));
        } else {
            ScrollTo(ScrolledPosition(window_, SB_HORZ, LOWORD(wParam), line.right), offset_.y);
        }
        return true;
    }
    case WM_MOUSEWHEEL: {
        // Without vertical overflow, the wheel is left to default handling.
        if (content_.cy <= Visible().cy) {
            return false;
        }
        const RECT line = DialogUnits(window_, kLineDlu, kLineDlu);
        // A positive delta, the wheel turned away from the user, scrolls up, three lines per
        // notch.
        const int notches = GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA;
        ScrollTo(offset_.x, offset_.y - notches * 3 * line.bottom);
        return true;
    }
    case WM_SIZE:
        // content_ is zero until Fit has measured, so sizes before that leave the bars alone.
        if (content_.cx > 0) {
            UpdateBars();
        }
        return false; // the status bar follows the size too
    default:
        return false;
    }
}

void WindowFit::Reveal(HWND control) {
    if (window_ == nullptr || control == nullptr || control == pinned_ || !IsChild(window_, control)) {
        return;
    }
    // A combo box's edit field is a child of the combo box: the control the window holds is revealed.
    while (GetParent(control) != window_) {
        control = GetParent(control);
    }
    RECT place{};
    GetWindowRect(control, &place);
    MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&place), 2);
    const SIZE visible = Visible();
    int x = offset_.x;
    int y = offset_.y;
    // Brings the right edge into view; if that pushed the left edge out, the left edge is aligned
    // instead, so a control wider than the view shows its start. A control at 500..600 in a
    // 400-wide view scrolls by 200.
    if (place.right > visible.cx) {
        x += place.right - visible.cx;
    }
    if (place.left - (x - offset_.x) < 0) {
        x = offset_.x + place.left;
    }
    if (place.bottom > visible.cy) {
        y += place.bottom - visible.cy;
    }
    if (place.top - (y - offset_.y) < 0) {
        y = offset_.y + place.top;
    }
    ScrollTo(x, y);
}

} // namespace ostrel
