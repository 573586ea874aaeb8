// Keeps the main window on its monitor: the window is never larger than the monitor's work area, and
// where the dialog's layout at the current dots per inch is larger (125 % or 150 % on a small laptop
// screen), its controls scroll under scroll bars, the mouse wheel and the keyboard's focus. The status
// bar stays at the bottom of the window, outside the scrolled area.
#pragma once

#include "win32gui/windows_lean.h"

namespace ostrel {

class WindowFit {
  public:
    // window: the dialog, its controls laid out at scroll position 0; pinned: the status bar (its own
    // height is kept below the scrolled area).
    void Attach(HWND window, HWND pinned);
    // Measures the layout as it stands (scrolled back to the top left first), sizes the window to it within
    // its monitor's work area, and sets the scroll bars. centre: placed in the middle of the work area (at
    // start-up); else it stays where it is, moved only as far as needed to lie within the work area (after
    // a change of dots per inch, as the window is dragged onto another monitor).
    void Fit(bool centre);
    // Scrolls back to the top left, so that the system may scale the controls from their own places.
    void Home();
    // The window's own scroll bars and the wheel; true when the message was one of them.
    bool Handle(UINT message, WPARAM wParam, LPARAM lParam);
    // Scrolls so that control (a child of the window) is wholly in view, where it can be.
    void Reveal(HWND control);

  private:
    void UpdateBars();
    // Moves every control but the pinned one so that (x, y) of the layout is at the client's top left.
    void ScrollTo(int x, int y);
    int PinnedHeight() const;
    SIZE Visible() const;

    HWND window_ = nullptr;
    HWND pinned_ = nullptr;
    SIZE content_{};        // the scrolled area's size: the controls' extent at the current dots per inch
    POINT offset_{};        // the layout's point at the client's top left
    bool updating_ = false; // the bars' own size changes come back as WM_SIZE while they are set
};

} // namespace ostrel
