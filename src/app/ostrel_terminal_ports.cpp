// The main dialog's port list and connection: the list shows the port in use, the user's picks, Config,
// network ports, Connect and Disconnect, and the markers of a lost and a reopened connection.
#include "app/ostrel_terminal_dlg.h"
#include "app/port_handlers.h"
#include "app/window_texts.h"
#include "base/messages.h"

namespace ostrel {

// --- port list ---

void COstrelTerminalDlg::OnDropDownComPort() {
    RefillPortList();
}

void COstrelTerminalDlg::OnLinkStateChanged() {
    RefillPortList();
    // A marker in the console where the connection went and where it came back: lines before and after
    // a gap are not read as one stream.
    const bool open = link_.IsOpen();
    if (open != markedOpen_ && (open || link_.ReceiveThreadRunning())) {
        markedOpen_ = open;
        console_.AddNote((open ? kMarkConnectionBack : kMarkConnectionLost) + link_.Address().DisplayName() +
                         kMarkEnd);
    }
}

void COstrelTerminalDlg::RefillPortList() {
    const std::string selected = ports_.GetCurSel() >= 0 ? ports_.SelectedText() : std::string();
    ostrel::OnDropDownComPort(ports_);
    AddRecentNetworkPorts(ports_, profile_);
    if (const int index = ports_.FindStringExact(selected); index >= 0) {
        ports_.SetCurSel(index);
    }
    // Whatever the refill selected, the list shows the port the window uses.
    ShowPortInUse(ports_, link_);
}

void COstrelTerminalDlg::OnSelChangeComPort(int index) {
    const FocusOnReturn focus(*this);
    ports_.SetCurSel(index);
    NoteOpen(ostrel::OnSelChangeComPort(ports_, link_, host_));
}

void COstrelTerminalDlg::OnNetworkPort(const std::string& text) {
    const FocusOnReturn focus(*this);
    NoteOpen(ostrel::OnNetworkPort(ports_, link_, host_, profile_, text));
}

void COstrelTerminalDlg::OnConfigComPort() {
    const FocusOnReturn focus(*this);
    NoteOpen(ostrel::OnConfigComPort(ports_, link_, host_));
}

void COstrelTerminalDlg::OnConnect() {
    const FocusOnReturn focus(*this);
    if (Connected()) {
        return;
    }
    ShowPortInUse(ports_, link_);
    NoteOpen(ostrel::OnSelChangeComPort(ports_, link_, host_));
}

void COstrelTerminalDlg::OnDisconnect() {
    const FocusOnReturn focus(*this);
    if (operations_.Busy()) {
        return;
    }
    link_.StopReceiveThread();
    if (link_.IsOpen() && !link_.ClosePort()) {
        host_.ErrorBox(kMsgCantClose);
    }
    ShowPortInUse(ports_, link_);
}

void COstrelTerminalDlg::NoteOpen(const Status& opened) {
    if (opened) {
        if (link_.IsOpen()) {
            lastOpenFailure_.clear();
        }
        return;
    }
    lastOpenFailure_ =
        opened.error().text.empty() ? std::string(kMsgFailedToOpen) + link_.PortName() : opened.error().text;
}

void COstrelTerminalDlg::OnModemLine(bool dtr, bool on) {
    const FocusOnReturn focus(*this);
    ComSettings settings = link_.Settings();
    if (dtr) {
        settings.fDtrControl = on ? kDtrControlEnable : kDtrControlDisable;
    } else {
        settings.fRtsControl = on ? kRtsControlEnable : kRtsControlDisable;
    }
    if (link_.IsOpen()) {
        if (const Status applied = link_.SetCommState(settings); !applied) {
            host_.ErrorBox(std::string(kMsgSettingsRefused) + " (" + link_.PortName() + ")\n" +
                           applied.error().text);
            return;
        }
    }
    link_.SetSettings(settings);
}

void COstrelTerminalDlg::OnSendBreak() {
    const FocusOnReturn focus(*this);
    if (const Status sent = link_.SendBreak(kBreakMs); !sent) {
        host_.ErrorBox(kMsgBreakNotSent + sent.error().text);
        return;
    }
    console_.AddNote(kMarkBreakSent + link_.PortName() + kMarkEnd);
    host_.UpdateData(false);
}

bool COstrelTerminalDlg::ModemLineOn(bool dtr) const {
    const ComSettings settings = link_.Settings();
    if (dtr) {
        return settings.fDtrControl == kDtrControlEnable;
    }
    return settings.fRtsControl == kRtsControlEnable;
}

} // namespace ostrel
