#include "app/update_menu.h"

namespace ostrel {

ReaderLeft OnUpdateReaderMenu(SerialLink& link, DialogHost& host, AppProfile& profile,
                              const std::function<void(CDownloadProgressBarDlg&)>& runModal) {
    if (!link.IsOpen()) {
        return ReaderLeft::AsItWas;
    }
    // Each update of the dialog borrows the line and gives it back itself (RunUpdate); the rate here is
    // only what an update talks at when the port cannot say its own.
    CDownloadProgressBarDlg dialog(host, link, profile);
    dialog.m_nAppBaudrate = static_cast<int>(link.Settings().BaudRate);
    runModal(dialog);
    // A dialog closes only once its update has stopped; one left running is stopped here, so that the
    // line is back and where the update left the reader counts.
    if (dialog.UpdateRunning()) {
        dialog.StopDownload();
    }
    return dialog.ReaderState();
}

} // namespace ostrel
