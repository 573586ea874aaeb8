#include "app/update_menu.h"

#include "update/update_session.h"

namespace ostrel {

void OnUpdateReaderMenu(SerialLink& link, DialogHost& host, AppProfile& profile,
                        const std::function<void(CDownloadProgressBarDlg&)>& runModal) {
    if (!link.IsOpen()) {
        return;
    }
    const LentLine kept = LendLine(link);
    {
        CDownloadProgressBarDlg dialog(host, link, profile);
        if (kept.live) {
            dialog.m_nAppBaudrate = static_cast<int>(kept.settings.BaudRate);
        }
        runModal(dialog);
    }
    GiveLineBack(link, kept.settings);
}

} // namespace ostrel
