// Where the technician's guide is: the HTML guide the Help menu opens, doc/guide/index.html in the
// program's own folder (where the installer puts it beside the programs). Both windows ask here, so
// that they open the same file and name the same path when it is missing.
#pragma once

#include <string>

namespace ostrel {

// The guide's index page for a program in programFolder, joined with the folder's own separator.
std::string TechnicianGuidePath(const std::string& programFolder);

// The guide's index page beside the running program; empty when the system does not say where the
// program is.
std::string TechnicianGuidePath();

// What a window says when the guide is not there ("... not found: PATH").
std::string TechnicianGuideMissing(const std::string& path);

} // namespace ostrel
