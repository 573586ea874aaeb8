// ostrel-window-driver.exe: drives the Windows window as a person would, for the Wine checks. It reads
// a script (one step a line) and finds the window's controls by their resource IDs, sends them window
// messages, waits for texts, answers message boxes and file dialogs, takes pictures of the screen and
// measures the contrast of every text in a dialog. With --scenario it runs a scenario file that the Qt
// window runs too (app/scenario.h, driver_scenario.cpp). Prints one line per step; exits 1 at the first step
// that fails.
//
// Steps (ID: a control's number; TEXT: the rest of the line):
//   wait TITLE            wait for a shown window whose title contains TITLE; later steps address it
//   gone TITLE            wait until no shown window's title contains TITLE
//   waitid ID             wait for a shown window that holds control ID; later steps address it
//   goneid ID             wait until no shown window holds control ID
//   set ID TEXT           set a control's text
//   click ID              click a button (posted, so a box it opens does not hold the driver)
//   menu ID               choose a menu command of the window
//   select ID INDEX       choose entry INDEX (or "last") of a drop-down list as a user would
//   expect ID TEXT        wait until a control's text contains TEXT (ID 0: the window's title)
//   progress ID N         wait until progress bar ID stands at N % or more
//   absent ID TEXT        the control's text does not contain TEXT now
//   status TEXT           wait until the status bar's first part contains TEXT
//   box TEXT BUTTON       wait for a message box whose text contains TEXT; press 1 OK, 6 Yes, 7 No
//   boxcaption TEXT       the last box's caption was TEXT
//   file PATH             wait for a file dialog, enter PATH and confirm
//   key ID VK             press virtual key VK (decimal) in a control
//   focus ID              the window's focus is on control ID
//   shown ID 0|1          control ID is hidden (0) or shown (1)
//   enabled ID 0|1        control ID is disabled (0) or enabled (1)
//   onscreen              the window lies wholly within its monitor's work area
//   reach ID              scroll the window (its scroll bars' arrows) until control ID is wholly in view
//   shot FILE             write a picture of the whole screen to FILE (BMP)
//   contrast MIN          every shown text of the window contrasts at least MIN:1 with its background
//   close                 close the window (as its title bar's close box does)
//   type TEXT             type TEXT where the window's focus is
//   focuskey VK [alt]     press virtual key VK where the focus is; "alt": the access letter VK
//   rect ID               the control's rectangle on the screen (x y w h)
//   text ID               the control's text
//   settle MS             let the window paint before a picture
//   timeout S             the waits of the following steps give up after S seconds (default 30)
#include "driver_steps.h"

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--scenario") {
        return driver::RunScenario(argv[2]);
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: ostrel-window-driver SCRIPT | --scenario FILE\n");
        return 2;
    }
    std::ifstream script(argv[1]);
    if (!script) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }
    // Coordinates as the system has them at any dots per inch, not scaled for a program that knows none.
    SetProcessDPIAware();
    driver::Session session;
    std::string line;
    int number = 0;
    while (std::getline(script, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::string result;
        if (!session.Run(line, result)) {
            std::printf("FAILED: line %d: %s: %s\n", number, line.c_str(), result.c_str());
            std::fflush(stdout);
            return 1;
        }
        std::printf("ok: %s%s%s\n", line.c_str(), result.empty() ? "" : " -> ", result.c_str());
        std::fflush(stdout);
    }
    return 0;
}
