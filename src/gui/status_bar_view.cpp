#include "gui/status_bar_view.h"

#include "base/messages.h"
#include "gui/qt_text.h"
#include "platform/ticks.h"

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
    const LinkStatusView view =
        tracker_.Refresh(dlg_.Link(), dlg_.LastOpenFailure(), GetTickCount64(), dlg_.PortNote());
    if (!view.reconnecting) {
        reconnectTick_->stop();
    } else if (!reconnectTick_->isActive()) {
        reconnectTick_->start();
    }
    const QString text = FromStd(view.text);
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
            trafficAction_->setText(
                LabelOf(logPath.empty() ? WindowLabel::LogTraffic : WindowLabel::StopTrafficLog));
        }
    }
}

} // namespace ostrel
