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

// Opens the port by name and starts the receive thread, or reports the failure.
Status OpenAndStart(SerialLink& link, DialogHost& host, const std::string& name) {
    const auto address = ParsePortAddress(name);
    if (!address) {
        host.ErrorBox(OpenFailureMessage(name, address.error()));
        return address.error();
    }
    const Status opened = link.OpenComPort(*address);
    if (!opened) {
        host.ErrorBox(OpenFailureMessage(name, opened.error()));
        return opened;
    }
    link.StartReceiveThread();
    return opened;
}

} // namespace

std::string OpenFailureMessage(const std::string& name, const Error& error) {
    std::string text = kMsgFailedToOpen + name;
    if (!error.text.empty()) {
        text += "\n" + error.text;
    }
    const auto address = ParsePortAddress(name);
    if (!address || !address->IsLocal()) {
        return text; // only a local device has a holder, a group or a plug to point at
    }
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
    const std::string name = ports.SelectedText();
    // The port in use picked again: an open port stays as it is, a lost one is still being reopened.
    if (name == link.PortName() && (link.IsOpen() || link.ReceiveThreadRunning())) {
        return {};
    }
    link.StopReceiveThread();
    if (const auto address = ParsePortAddress(name)) {
        link.SetPortAddress(*address);
    }
    if (!link.ClosePort()) {
        host.ErrorBox(kMsgCantClose);
        return {};
    }
    return OpenAndStart(link, host, name);
}

Status OnConfigComPort(ListControl& ports, SerialLink& link, DialogHost& host) {
    // The port in use, never merely the entry the list happens to show.
    std::string name = link.PortName();
    if (name.empty() && ports.GetCurSel() >= 0 && ports.GetCount() > 0) {
        name = ports.SelectedText();
        if (const auto address = ParsePortAddress(name)) {
            link.SetPortAddress(*address);
        }
    }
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
        host.ErrorBox(std::string(kMsgNoPortAccess) + "\n" + got.error().text);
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
                host.ErrorBox(std::string(kMsgSettingsRefused) + " (" + name + ")\n" + applied.error().text);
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
    return OpenAndStart(link, host, name);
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
    const auto parsed = ParsePortAddress(text);
    if (!parsed || parsed->IsLocal()) {
        host.ErrorBox(kMsgFailedToOpen + text + "\n" +
                      (parsed ? ParseNetworkPortName(text).error().text : parsed.error().text));
        return {};
    }
    const std::string name = FormatNetworkPortName(parsed->network);
    // A profile that cannot be written costs only the entry in the recent list.
    (void)RememberNetworkPort(profile, name);
    int index = ports.FindStringExact(name);
    if (index < 0) {
        index = ports.AddString(name, kMsgNetworkPortDescription);
    }
    ports.SetCurSel(index);
    return OnSelChangeComPort(ports, link, host);
}

} // namespace ostrel
