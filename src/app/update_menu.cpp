#include "app/update_menu.h"

#include "update/update_run.h"

namespace ostrel {

ReaderLeft OnUpdateReaderMenu(SerialLink& link, DialogHost& host, AppProfile& profile,
                              const std::function<void(CDownloadProgressBarDlg&)>& runModal) {
    if (!link.IsOpen()) {
        return ReaderLeft::AsItWas;
    }
    // The dialog may run several updates while it is open: the line is lent for the dialog's lifetime.
    LineBorrow borrow(link);
    ReaderLeft left = ReaderLeft::AsItWas;
    {
        CDownloadProgressBarDlg dialog(host, link, profile);
        dialog.m_nAppBaudrate =
            static_cast<int>(borrow.ApplicationBaud(static_cast<uint32_t>(dialog.m_nAppBaudrate)));
        runModal(dialog);
        left = dialog.ReaderState();
    }
    (void)borrow.GiveBack(); // the window's next send names the port's reason
    return left;
}

} // namespace ostrel
