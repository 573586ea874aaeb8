// "Update Ostrel Reader" in the main window: opens the update dialog on the main link's port. Each of
// the dialog's updates borrows the line and gives it back (rate, receive thread) as `ostrel flash` does.
#pragma once

#include "app/download_progress_dlg.h"
#include "platform/app_profile.h"
#include "platform/host.h"
#include "serial/serial_link.h"

#include <functional>

namespace ostrel {

// Runs the dialog modally through runModal; when it returns, no update runs and the line is back at its
// settings with the main receive thread running. Nothing happens without an open port. Returns where the
// dialog's updates left the reader (AsItWas when none moved it).
ReaderLeft OnUpdateReaderMenu(SerialLink& link, DialogHost& host, AppProfile& profile,
                              const std::function<void(CDownloadProgressBarDlg&)>& runModal);

} // namespace ostrel
