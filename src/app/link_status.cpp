/*
 * Builds the main window's status bar text from a SerialLink and the owner's LinkNotes: port name
 * and detail, short line settings, link state with its extras, and a note.
 */
#include "app/link_status.h"

#include "base/messages.h"
#include "serial/serial_link.h"

namespace ostrel {

namespace {

constexpr const char* kStatusGap = "   "; // between the status bar's parts

// Maps the settings' parity code to its letter; any code outside the five known gives "?".
const char* ParityLetter(uint8_t parity) {
    switch (parity) {
    case kNoParity:
        return "N";
    case kOddParity:
        return "O";
    case kEvenParity:
        return "E";
    case kMarkParity:
        return "M";
    case kSpaceParity:
        return "S";
    }
    return "?";
}

const char* StopBitsText(uint8_t stopBits) {
    switch (stopBits) {
    case kOneStopBit:
        return "1";
    case kOne5StopBits:
        return "1.5";
    case kTwoStopBits:
        return "2";
    }
    return "?";
}

const char* StateText(LinkState state) {
    switch (state) {
    case LinkState::Connected:
        return kMsgLinkConnected;
    case LinkState::Reconnecting:
        return kMsgLinkReconnecting;
    case LinkState::Closed:
        return kMsgLinkClosed;
    }
    return kMsgLinkClosed;
}

} // namespace

LinkState LinkStateOf(bool portOpen, bool receiving) {
    if (portOpen) {
        return LinkState::Connected;
    }
    return receiving ? LinkState::Reconnecting : LinkState::Closed;
}

// Example: 19200 baud, 8 data bits, no parity, one stop bit gives "19200 8N1", with no separator
// between data bits, parity and stop bits.
std::string LineSettingsText(const ComSettings& settings) {
    return std::to_string(settings.BaudRate) + " " + std::to_string(settings.ByteSize) +
           ParityLetter(settings.Parity) + StopBitsText(settings.StopBits);
}

std::string LinkStatusText(const SerialLink& link, const LinkNotes& notes) {
    const LinkState linkState = LinkStateOf(link.IsOpen(), link.ReceiveThreadRunning());
    std::string state = StateText(linkState);
    // The seconds show only while reconnecting and only when the owner supplied lostForS.
    if (linkState == LinkState::Reconnecting && notes.lostForS) {
        state += " for " + std::to_string(*notes.lostForS) + " s";
    }
    if (linkState == LinkState::Connected && notes.readerInBootloader) {
        state += std::string(", ") + kMsgLinkReaderInBootloader;
    }
    // An earlier open failure is shown only while not connected, so a successful reopen hides it.
    if (linkState != LinkState::Connected && !notes.lastOpenFailure.empty()) {
        state += ": " + notes.lastOpenFailure;
    }
    const std::string name = link.PortName();
    // With no port chosen, the line settings and the port note are left out: the state alone is
    // returned.
    if (name.empty()) {
        return state;
    }
    const std::string port = notes.portDetail.empty() ? name : name + " (" + notes.portDetail + ")";
    std::string text = port + kStatusGap + LineSettingsText(link.Settings()) + kStatusGap + state;
    if (!notes.portNote.empty()) {
        text += kStatusGap + notes.portNote;
    }
    return text;
}

} // namespace ostrel
