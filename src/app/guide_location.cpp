#include "app/guide_location.h"

#include "install_paths.h"

#ifdef _WIN32
#include "app/technician_guide.h"
#endif

namespace ostrel {

#ifdef _WIN32
// The installer puts the guide in doc\guide\ beside the programs; the Win32 window's Help menu asks
// the same function, so both name the same file.
std::string GuideIndexPath() {
    return TechnicianGuidePath();
}
#else
std::string GuideIndexPath() {
    return std::string(install::kGuideDir) + "/index.html";
}
#endif

} // namespace ostrel
