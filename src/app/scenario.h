// A scenario: the user actions of one session, written once and run by both windows' drivers (the Qt
// window's own driver behind --scenario, ostrel-window-driver.exe for the Win32 window). One action a
// line; "#" starts a comment line. Controls are named as in window_controls.h.
//
//   click CONTROL          press a button as a click does
//   menu CONTROL           choose a menu command
//   type TEXT              type TEXT (the rest of the line) where the focus is
//   key KEY                press a key where the focus is (Return, Escape, Tab, F3, Backspace, and
//                          Alt+C, Alt+O, Alt+T: the access letters of Config, Connect, Disconnect)
//   expect CONTROL TEXT    wait until the control's text contains TEXT
//   expect-console TEXT    the same for the receive window
//   expect-status TEXT     the same for the status bar's link text
//   wait CONTROL           wait until a window holding CONTROL is shown (a dialog)
//   gone CONTROL           wait until no shown window holds CONTROL
//   box BUTTON TEXT        wait for a message box whose text contains TEXT, press ok, yes or no;
//                          none presses nothing, so that a shot shows the box (answer it next)
//   file NAME              wait for a file dialog, choose NAME in the run's folder and confirm
//   shot NAME CONTROL      picture of the screen, NN-NAME.png, with CONTROL's rectangle in shots.tsv
//   timeout SECONDS        the waits of the following steps give up after SECONDS (default 30)
//   close                  close the main window as its close box does
#pragma once

#include "base/result.h"

#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

enum class ScenarioAction { Click, Menu, Type, Key, Expect, Wait, Gone, Box, File, Shot, Timeout, Close };

enum class BoxButton { Ok, Yes, No, None };

struct ScenarioStep {
    int line = 0; // in the scenario file, from 1
    ScenarioAction action = ScenarioAction::Close;
    std::string control; // the control's name (click, menu, expect, wait, gone, shot)
    std::string text;    // typed or expected text, key name, box text, file name, shot name
    int virtualKey = 0;  // key: the Win32 virtual-key code
    bool alt = false;    // key: held with Alt
    BoxButton button = BoxButton::Ok;
    int seconds = 0; // timeout
};

// Parses a whole scenario; the first line that cannot be used fails it with its number and reason.
// Every control name is checked against the table, and file and shot names are plain names (no folder).
Result<std::vector<ScenarioStep>> ParseScenario(std::string_view text);

// The picture's file name for the Nth shot (from 1): "03-setup.png".
std::string ShotFileName(int number, std::string_view shotName);

// shots.tsv, which the technician's guide is built from: this header, then one row per picture with the
// shot's name, its file, the control the step is about and that control's rectangle in the picture
// (x, y, width, height in pixels), tab-separated.
inline constexpr const char* kShotsHeader = "shot\tfile\tcontrol\tx\ty\tw\th\n";
std::string ShotRow(std::string_view shotName, std::string_view file, std::string_view control, int x, int y,
                    int width, int height);

} // namespace ostrel
