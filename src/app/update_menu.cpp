#include "app/update_menu.h"

#include "update/update_session.h"

namespace ostrel {

ReaderLeft OnUpdateReaderMenu(SerialLink& link, DialogHost& host, AppProfile& profile,
                              const std::function<void(CDownloadProgressBarDlg&)>& runModal) {
    if (!link.IsOpen()) {
        return ReaderLeft::AsItWas;
    }
    const LentLine kept = LendLine(link);
    ReaderLeft left = ReaderLeft::AsItWas;
    {
        CDownloadProgressBarDlg dialog(host, link, profile);
        if (kept.live) {
            dialog.m_nAppBaudrate = static_cast<int>(kept.settings.BaudRate);
        }
        runModal(dialog);
        left = dialog.ReaderState();
    }
    GiveLineBack(link, kept.settings);
    return left;
}

} // namespace ostrel
