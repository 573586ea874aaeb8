// The serial link as the main window's status bar tells it: the port's name, its line settings in the
// usual short form ("19200 8N1") and whether the port is connected, lost and being reopened, or closed.
#pragma once

#include "platform/com_settings.h"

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

// "<port>  <line settings>  <state>"; the state text alone when no port is chosen. Never fails.
std::string LinkStatusText(const SerialLink& link);

} // namespace ostrel
