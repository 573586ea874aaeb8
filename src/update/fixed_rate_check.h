// Whether an update can run at its download rate on a port. A raw TCP port (socket://) reaches a
// converter whose line settings are set at the converter: the rate cannot follow the update's switch to
// the download rate, so an update that needs another rate is refused before anything is sent (the
// reader would be left in its bootloader, talking at a rate the line does not carry). Pure.
#pragma once

#include "base/result.h"

#include <cstdint>
#include <optional>
#include <string>

namespace ostrel {

// The refusal for an update on port at lineBaud that needs downloadBaud, or nothing when it can run
// (a local port, an rfc2217:// port, or a raw TCP port whose rate equals downloadBaud). downloadOption
// is how the front end names the download rate ("--download-baud", "download-baud"); the text names it
// with the line's rate, and the rfc2217:// form of the port. Code EOPNOTSUPP, step "check line".
std::optional<Error> FixedRateRefusal(const std::string& port, uint32_t lineBaud, uint32_t downloadBaud,
                                      const std::string& downloadOption);

} // namespace ostrel
