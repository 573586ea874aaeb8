// The serial link as the main window's status bar tells it: the port's name, its line settings in the
// usual short form ("19200 8N1") and whether the port is connected, lost and being reopened, or closed.
#pragma once

#include "platform/com_settings.h"

#include <cstdint>
#include <optional>
#include <string>

namespace ostrel {

class SerialLink;

enum class LinkState { Connected, Reconnecting, Closed };

// Connected while a port is open; Reconnecting while the receive thread runs without one (it reopens a
// lost port by its name); Closed otherwise.
LinkState LinkStateOf(bool portOpen, bool receiving);

// Baud rate, data bits, parity letter (N, O, E, M, S; "?" for an unknown code) and stop bits (1, 1.5,
// 2): "19200 8N1".
std::string LineSettingsText(const ComSettings& settings);

// What the status bar tells beside the link's own state, kept by its owner.
struct LinkNotes {
    std::string portDetail;           // the port's description (USB product, "virtual reader"), or empty
    std::string lastOpenFailure;      // the system's reason of the last failed open, or empty
    std::optional<uint64_t> lostForS; // seconds since the open port was lost, while it is being reopened
    bool readerInBootloader = false;  // the last update left the reader waiting in its bootloader
    std::string portNote;             // why this port is in use when the user did not choose it, or empty
};

// "<port> (<detail>)   <line settings>   <state>", the state with "for N s" while reconnecting and
// with ": <reason>" of the last failed open while the port is not connected; the state text alone
// when no port is chosen; a connected link whose reader waits in its bootloader says so after its
// state; the port note, if any, last. Never fails.
std::string LinkStatusText(const SerialLink& link, const LinkNotes& notes = {});

} // namespace ostrel
