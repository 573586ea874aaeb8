/*
 * Opens the guide's index page with the given opener after checking that the page exists as a
 * file, returning a named error for either failure.
 */
#include "gui/guide_opener.h"

#include "base/messages.h"

#include <QDesktopServices>
#include <QFileInfo>

namespace ostrel {

Status OpenGuidePage(const std::string& indexPath, const UrlOpener& openUrl) {
    const QString path = QString::fromStdString(indexPath);
    // False for a missing path and for a directory; openUrl is then never called.
    if (!QFileInfo(path).isFile()) {
        Error error(0, kMsgGuideNotInstalled + indexPath);
        error.step = "open guide";
        error.subject = indexPath;
        return error;
    }
    if (!openUrl(QUrl::fromLocalFile(path))) {
        Error error(0, kMsgGuideNotOpened + indexPath);
        error.step = "open guide";
        error.subject = indexPath;
        return error;
    }
    return {};
}

// Binds OpenGuidePage to QDesktopServices::openUrl.
GuideOpener DesktopGuideOpener() {
    return [](const std::string& indexPath) {
        return OpenGuidePage(indexPath, [](const QUrl& url) { return QDesktopServices::openUrl(url); });
    };
}

} // namespace ostrel
