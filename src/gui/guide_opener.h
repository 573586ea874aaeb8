// Opens the technician's guide from the Qt window's Help menu and from `ostrel-terminal --guide`: the
// installed index page (GuideIndexPath) in the desktop's browser (QDesktopServices: xdg-open on Linux).
#pragma once

#include "base/result.h"

#include <QUrl>
#include <functional>
#include <string>

namespace ostrel {

// Hands a URL to the desktop; false when no program took it.
using UrlOpener = std::function<bool(const QUrl&)>;
// Opens the guide's index page; what the Help menu calls, replaced in tests.
using GuideOpener = std::function<Status(const std::string& indexPath)>;

// Opens the page at indexPath with openUrl. Fails naming the page when it is not there (a build that
// was not installed) or when the desktop has no program for it; openUrl is not called for a missing
// page.
Status OpenGuidePage(const std::string& indexPath, const UrlOpener& openUrl);

// OpenGuidePage with the desktop's own opener.
GuideOpener DesktopGuideOpener();

} // namespace ostrel
