#include "gui/status_bar_view.h"

#include "app/link_status.h"
#include "gui/qt_text.h"
#include "platform/port_details.h"
#include "platform/ticks.h"
#include "serial/port_list.h"

#include <QAction>
#include <QFileInfo>
#include <QLabel>
#include <QTimer>

namespace ostrel {

namespace {

// While a lost port is being reopened, the status bar counts the seconds.
constexpr int kReconnectTickMs = 1000;

} // namespace

StatusBarView::StatusBarView(COstrelTerminalDlg& dlg, QWidget* parent) : QStatusBar(parent), dlg_(dlg) {
    setSizeGripEnabled(false);
    setContentsMargins(8, 0, 8, 4);
    linkStatus_ = new QLabel(this);
    linkStatus_->setObjectName("linkStatus");
    // A long reason is cut at the window's edge (the whole text on hover), never widens the window.
    linkStatus_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    addWidget(linkStatus_, 1);
    trafficStatus_ = new QLabel(this);
    trafficStatus_->setObjectName("trafficStatus");
    addPermanentWidget(trafficStatus_);
    trafficStatus_->hide();
    reconnectTick_ = new QTimer(this);
    reconnectTick_->setInterval(kReconnectTickMs);
    connect(reconnectTick_, &QTimer::timeout, this, &StatusBarView::Refresh);
}

QString StatusBarView::LinkText() const {
    return linkStatus_->text();
}

QString StatusBarView::TrafficText() const {
    return trafficStatus_->text();
}

void StatusBarView::Refresh() {
    SerialLink& link = dlg_.Link();
    LinkNotes notes;
    if (const std::string name = link.PortName(); name != statusPort_) {
        statusPort_ = name;
        statusDetail_.clear();
        // Another port: what an update left in the bootloader was the other port's reader.
        readerInBootloader_ = false;
    }
    // Read while the port is open (a virtual port is described only while its owner runs), and kept.
    if (statusDetail_.empty() && !statusPort_.empty() && link.IsOpen()) {
        statusDetail_ = PortDescription(ReadPortDetails(statusPort_));
    }
    notes.portDetail = statusDetail_;
    notes.readerInBootloader = readerInBootloader_;
    notes.lastOpenFailure = dlg_.LastOpenFailure();
    if (LinkStateOf(link.IsOpen(), link.ReceiveThreadRunning()) == LinkState::Reconnecting) {
        const uint64_t now = GetTickCount64();
        lostAtTick_ = lostAtTick_.value_or(now);
        notes.lostForS = (now - *lostAtTick_) / 1000;
        if (!reconnectTick_->isActive()) {
            reconnectTick_->start();
        }
    } else {
        lostAtTick_.reset();
        reconnectTick_->stop();
    }
    const QString text = FromStd(LinkStatusText(link, notes));
    if (linkStatus_->text() != text) {
        linkStatus_->setText(text);
        linkStatus_->setToolTip(text);
    }
    // The log may have stopped itself (a failed write): the bar and the menu follow it here.
    const std::string logPath = dlg_.Traffic().Path();
    const QString traffic =
        logPath.empty() ? QString() : FromStd(kStatusTrafficLog) + QFileInfo(FromStd(logPath)).fileName();
    if (trafficStatus_->text() != traffic) {
        trafficStatus_->setText(traffic);
        trafficStatus_->setToolTip(FromStd(logPath));
        trafficStatus_->setVisible(!logPath.empty());
        if (trafficAction_ != nullptr) {
            trafficAction_->setText(QString("&") +
                                    FromStd(logPath.empty() ? kMenuLogTraffic : kMenuStopTrafficLog));
        }
    }
}

} // namespace ostrel
