// The choices of the port settings dialog and how they map onto the line settings record: the usual
// baud rates, and the three flow control modes the dialog offers.
#pragma once

#include "platform/com_settings.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// The rates offered in the list; any other positive rate may be typed.
const std::vector<uint32_t>& StandardBaudRates();

// A typed baud rate: decimal digits only (blanks around them allowed), 1 to 4000000; nullopt otherwise.
std::optional<uint32_t> ParseBaudRate(const std::string& text);

enum class FlowControl { None, RtsCts, XonXoff };

// The flow control mode a record describes (hardware wins when both are set).
FlowControl GetFlowControl(const ComSettings& settings);
// Sets the record's flow control fields for mode, leaving DTR and everything else alone.
void SetFlowControl(ComSettings& settings, FlowControl mode);

} // namespace ostrel
