// Where the installed technician's guide is: the one place both windows (their Help menu) and
// `ostrel-terminal --guide` ask for the page to open.
#pragma once

#include <string>

namespace ostrel {

// The guide's index page as installed: on Linux in the window package's document folder
// (/usr/share/doc/ostrel-terminal/guide/index.html), on Windows in doc\guide\ beside the program.
std::string GuideIndexPath();

} // namespace ostrel
