// The About box: product name, "V" + product version and the copyright line from the version block,
// white on black. The texts are the template's until OnInitDialog fills them.
#pragma once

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
};

} // namespace ostrel
