// The About box: product name, "V" + product version and the copyright line from the version block,
// white on black, and the service switches a technician may set by hand. The texts are the template's until
// OnInitDialog fills them.
#pragma once

#include "base/messages.h"

#include <string>

namespace ostrel {

class CAboutDlg {
  public:
    // Fills the texts from the version block; keeps the template texts when it cannot be read.
    bool OnInitDialog();

    std::string caption = "Ostrel Terminal";
    std::string productName = "Ostrel Terminal";
    std::string versionText = "V1.161";
    std::string copyright = "Copyright (C)";
    // The service switches: hand-edited keys of the settings file that show the panel's service parts,
    // all off unless set (kept here so that every host's About box tells them).
    std::string serviceSwitches = kAboutServiceSwitches;
};

} // namespace ostrel
