// Whether an update can run at its download rate on a port. A port that cannot change its rate (a raw
// TCP port, socket://, reaching a converter whose line settings are set at the converter) cannot follow
// the update's switch to the download rate, so an update that needs another rate is refused before
// anything is sent (the reader would be left in its bootloader, talking at a rate the line does not
// carry). What the port can do is asked of the open port (its capabilities), never read from its name.
// Pure.
#pragma once

#include "base/result.h"
#include "platform/serial_port.h"
#include "serial/port_address.h"

#include <cstdint>
#include <optional>
#include <string>

namespace ostrel {

// The refusal for an update on port at lineBaud that needs downloadBaud, or nothing when it can run
// (a port that changes its rate, or one whose fixed rate equals downloadBaud). can is what the open port
// says it can do (nothing known: no refusal; the open fails on its own). downloadOption is how the front
// end names the download rate ("--download-baud", "download-baud"); the text names it with the line's
// rate, and for a network port its rfc2217:// form. Code EOPNOTSUPP, step "check line".
std::optional<Error> FixedRateRefusal(const PortAddress& port, const std::optional<PortCapabilities>& can,
                                      uint32_t lineBaud, uint32_t downloadBaud,
                                      const std::string& downloadOption);

} // namespace ostrel
