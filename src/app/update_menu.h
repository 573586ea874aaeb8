// "Update Ostrel Reader" in the main window: lends the main link's port to the update dialog and takes
// it back when the dialog has closed.
#pragma once

#include "app/download_progress_dlg.h"
#include "platform/app_profile.h"
#include "platform/host.h"
#include "serial/serial_link.h"

#include <functional>

namespace ostrel {

// Keeps the port's line settings, runs the dialog modally through runModal, then restores the line
// settings and restarts the main receive thread. Nothing happens without an open port. Returns where the
// dialog's updates left the reader (AsItWas when none moved it).
ReaderLeft OnUpdateReaderMenu(SerialLink& link, DialogHost& host, AppProfile& profile,
                              const std::function<void(CDownloadProgressBarDlg&)>& runModal);

} // namespace ostrel
