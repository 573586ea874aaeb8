#include "app/link_status_tracker.h"

#include "app/link_status.h"
#include "platform/port_details.h"
#include "serial/port_list.h"
#include "serial/serial_link.h"

namespace ostrel {

LinkStatusView LinkStatusTracker::Refresh(const SerialLink& link, const std::string& lastOpenFailure,
                                          uint64_t nowTick, const std::string& portNote) {
    if (const std::string name = link.PortName(); name != port_) {
        port_ = name;
        detail_.clear();
        // Another port: what an update left in the bootloader was the other port's reader.
        readerInBootloader_ = false;
    }
    // Read while the port is open (a virtual port is described only while its owner runs), and kept.
    if (detail_.empty() && !port_.empty() && link.IsOpen()) {
        detail_ = PortDescription(ReadPortDetails(port_));
    }
    LinkNotes notes;
    notes.portDetail = detail_;
    notes.readerInBootloader = readerInBootloader_;
    notes.lastOpenFailure = lastOpenFailure;
    notes.portNote = portNote;
    LinkStatusView view;
    view.reconnecting = LinkStateOf(link.IsOpen(), link.ReceiveThreadRunning()) == LinkState::Reconnecting;
    if (view.reconnecting) {
        lostAtTick_ = lostAtTick_.value_or(nowTick);
        notes.lostForS = (nowTick - *lostAtTick_) / 1000;
    } else {
        lostAtTick_.reset();
    }
    view.text = LinkStatusText(link, notes);
    return view;
}

} // namespace ostrel
