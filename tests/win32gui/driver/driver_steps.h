// The steps of the window driver (see window_driver.cpp): one Session keeps the window the steps
// address and the time-out of their waits.
#pragma once

#include "win32gui/windows_lean.h"

#include <string>

namespace driver {

class Session {
  public:
    // Runs one script line; false with the reason in result when the step failed. result may also
    // hold what the step saw (a box's text, a contrast table).
    bool Run(const std::string& line, std::string& result);
    // The window the steps address (set by wait and waitid), to be put back after a look elsewhere.
    HWND Addressed() const { return window_; }
    void Address(HWND window) { window_ = window; }

  private:
    bool Wait(const std::string& title, std::string& result);
    bool Gone(const std::string& title, std::string& result);
    bool Expect(int id, const std::string& text, std::string& result);
    bool Box(const std::string& text, int button, std::string& result);
    bool File(const std::string& path, std::string& result);
    bool Contrast(double minimum, std::string& result);
    bool TypeAtFocus(const std::string& step, const std::string& text, std::string& result);
    bool OnScreen(std::string& result);
    bool Reach(HWND control, std::string& result);
    HWND Control(int id) const;

    HWND window_ = nullptr;
    DWORD timeoutMs_ = 30000;
    std::string lastBoxCaption_;
};

// Runs a scenario file (app/scenario.h) in the working directory: pictures NN-NAME.bmp, shots.tsv and
// console.txt land there. 0 when every step passed, 1 at the first that failed, 2 when the file cannot
// be used.
int RunScenario(const std::string& path);

// Pictures and colours, for the screenshot and contrast steps.
bool WriteScreenBmp(const std::string& path);
// The contrast of the text in a window's rectangle on the screen: the colour most of it shows (the
// background) against the one that differs most from it (the ink). 0 when nothing could be read.
double MeasuredContrast(HWND control, COLORREF* ink, COLORREF* background);

} // namespace driver
