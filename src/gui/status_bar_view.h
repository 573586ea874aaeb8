// The main window's status bar: the link's port (with its description), line settings and state, the
// seconds of a reconnect, the reader left in its bootloader by an update, the last open failure, and
// the traffic log while one runs. It is redrawn when the link changes (the user's port actions, the end
// of an operation or update, the receive thread's report of a lost or reopened port); only a reconnect
// wakes it once a second, while it lasts.
#pragma once

#include "app/link_status_tracker.h"
#include "app/ostrel_terminal_dlg.h"

#include <QStatusBar>

class QAction;
class QLabel;
class QTimer;

namespace ostrel {

class StatusBarView : public QStatusBar {
  public:
    StatusBarView(COstrelTerminalDlg& dlg, QWidget* parent);
    // The menu entry that starts or stops the traffic log: its text follows the log.
    void SetTrafficAction(QAction* action) { trafficAction_ = action; }
    // Where the last update left the reader of the port in use (forgotten when the port changes).
    void SetReaderInBootloader(bool inBootloader) { tracker_.SetReaderInBootloader(inBootloader); }
    void Refresh();
    QString LinkText() const;
    QString TrafficText() const;

  private:
    COstrelTerminalDlg& dlg_;
    QLabel* linkStatus_ = nullptr;
    QLabel* trafficStatus_ = nullptr;
    QTimer* reconnectTick_ = nullptr;
    QAction* trafficAction_ = nullptr;
    LinkStatusTracker tracker_;
};

} // namespace ostrel
