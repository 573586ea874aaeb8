#include "app/port_handlers.h"

#include "base/messages.h"
#include "netport/network_port_name.h"
#include "platform/port_enum.h"
#include "platform/port_hints.h"
#include "serial/port_address.h"
#include "settings/network_ports_profile.h"

#include <string>

namespace ostrel {
namespace {

// Opens the port and starts the receive thread, or reports the failure.
Status OpenAndStart(SerialLink& link, DialogHost& host, const PortAddress& port) {
    const Status opened = link.OpenComPort(port);
    if (!opened) {
        host.ErrorBox(OpenFailureMessage(port, opened.error()));
        return opened;
    }
    link.StartReceiveThread();
    return opened;
}

// Switches the link to port: picking the port in use changes nothing (an open port stays as it is, a
// lost one is still being reopened); another stops the receive thread, closes the old port and opens
// this one.
Status SwitchTo(SerialLink& link, DialogHost& host, const PortAddress& port) {
    if (port == link.Address() && (link.IsOpen() || link.ReceiveThreadRunning())) {
        return {};
    }
    link.StopReceiveThread();
    link.SetPortAddress(port);
    if (!link.ClosePort()) {
        host.ErrorBox(kMsgCantClose);
        return {};
    }
    return OpenAndStart(link, host, port);
}

} // namespace

Result<PortAddress> PickedPort(const ListControl& ports) {
    // The entry the user picked, parsed here once: everything after works on the address.
    const std::string text = ports.SelectedText();
    auto port = ParsePortAddress(text);
    if (!port) {
        Error e = port.error();
        e.message = kMsgFailedToOpen + text;
        return e;
    }
    return port;
}

std::string OpenFailureMessage(const PortAddress& port, const Error& error) {
    std::string text = WithCause(kMsgFailedToOpen + port.DisplayName(), error.text);
    if (!port.Exclusive()) {
        return text; // only a local device has a holder, a group or a plug to point at
    }
    const std::string& name = port.ProfileText();
    const std::string path = ResolvePortPath(name);
    if (const std::string hint = OpenFailureHint(error.code, path.empty() ? name : path); !hint.empty()) {
        text += "\n" + hint;
    }
    return text;
}

void OnDropDownComPort(ListControl& ports) {
    std::string remembered;
    if (ports.GetCurSel() >= 0 && ports.GetCount() > 0) {
        remembered = ports.SelectedText();
    }
    FillComPortList(ports);
    if (ports.GetCount() == 0) {
        return;
    }
    const int found = ports.FindStringExact(remembered);
    ports.SetCurSel(found >= 0 ? found : 0);
}

Status OnSelChangeComPort(ListControl& ports, SerialLink& link, DialogHost& host) {
    if (ports.GetCurSel() < 0 || ports.GetCount() == 0) {
        return {};
    }
    const auto picked = PickedPort(ports);
    if (!picked) {
        // An entry that names no port (a network address spoilt in the profile): nothing is switched.
        host.ErrorBox(Describe(picked.error()));
        return picked.error();
    }
    return SwitchTo(link, host, *picked);
}

Status OnConfigComPort(ListControl& ports, SerialLink& link, DialogHost& host) {
    // The port in use, never merely the entry the list happens to show.
    PortAddress port = link.Address();
    if (port.ProfileText().empty() && ports.GetCurSel() >= 0 && ports.GetCount() > 0) {
        if (const auto picked = PickedPort(ports)) {
            port = *picked;
            link.SetPortAddress(port);
        }
    }
    const std::string name = port.DisplayName();
    if (name.empty()) {
        host.ErrorBox(kMsgNoPortSelected);
        return {};
    }
    ComSettings record = link.Settings();
    if (!link.IsOpen()) {
        host.ErrorBox(kMsgNoPortAccess);
        return {};
    }
    // An open port that does not report its settings has gone or fails: its reason goes with the box.
    if (Status got = link.GetCommState(record); !got) {
        host.ErrorBox(WithCause(kMsgNoPortAccess, got.error().text));
        return {};
    }
    link.SetSettings(record);
    const bool confirmed = host.ConfigurePort(name, record);
    if (confirmed) {
        if (link.IsOpen()) {
            if (const Status applied = link.SetCommState(record); !applied) {
                // The settings in force stay the link's, so the status bar never shows a refused rate.
                ComSettings inForce = link.Settings();
                if (link.GetCommState(inForce)) {
                    link.SetSettings(inForce);
                }
                host.ErrorBox(
                    WithCause(std::string(kMsgSettingsRefused) + " (" + name + ")", applied.error().text));
                return {};
            }
            link.SetSettings(record);
            return {};
        }
        link.SetSettings(record);
    } else if (link.IsOpen()) {
        return {};
    }
    // The port was lost while the dialog was shown: open it again with the record.
    return OpenAndStart(link, host, port);
}

void ShowPortInUse(ListControl& ports, const SerialLink& link) {
    const std::string inUse = link.PortName();
    if (inUse.empty()) {
        if (ports.GetCurSel() < 0 && ports.GetCount() > 0) {
            ports.SetCurSel(0);
        }
        return;
    }
    int index = ports.FindStringExact(inUse);
    if (index < 0) {
        // Waited for by the receive thread: shown as gone; otherwise (a device path, a port that
        // failed to open) plainly, as the port the window uses.
        const bool waiting = !link.IsOpen() && link.ReceiveThreadRunning();
        index = ports.AddString(inUse, waiting ? kMsgPortGoneWaiting : std::string());
    }
    ports.SetCurSel(index);
}

void AddRecentNetworkPorts(ListControl& ports, const AppProfile& profile) {
    const std::string selected = ports.GetCurSel() >= 0 ? ports.SelectedText() : std::string();
    for (const std::string& name : ReadRecentNetworkPorts(profile)) {
        if (ports.FindStringExact(name) < 0) {
            ports.AddString(name, kMsgNetworkPortDescription);
        }
    }
    if (!selected.empty()) {
        ports.SetCurSel(ports.FindStringExact(selected));
    }
}

Status OnNetworkPort(ListControl& ports, SerialLink& link, DialogHost& host, AppProfile& profile,
                     const std::string& text) {
    // The address the user entered, parsed here once.
    auto parsed = ParsePortAddress(text);
    if (!parsed || parsed->IsLocal()) {
        host.ErrorBox(WithCause(kMsgFailedToOpen + text,
                                parsed ? ParseNetworkPortName(text).error().text : parsed.error().text));
        return {};
    }
    // Listed, remembered and used in its usual form, the form the list and the profile show.
    PortAddress port = std::move(*parsed);
    port.name = FormatNetworkPortName(port.network);
    // A profile that cannot be written costs only the entry in the recent list.
    (void)RememberNetworkPort(profile, port.ProfileText());
    int index = ports.FindStringExact(port.ProfileText());
    if (index < 0) {
        index = ports.AddString(port.ProfileText(), kMsgNetworkPortDescription);
    }
    ports.SetCurSel(index);
    return SwitchTo(link, host, port);
}

} // namespace ostrel
