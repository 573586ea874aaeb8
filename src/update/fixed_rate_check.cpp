/*
 * Builds the refusal for an update on a port that cannot change its rate. The message names the
 * line's rate as the value to pass and, for a network port, gives its RFC 2217 form.
 */
#include "update/fixed_rate_check.h"

#include <cerrno>

namespace ostrel {

std::optional<Error> FixedRateRefusal(const PortAddress& port, const std::optional<PortCapabilities>& can,
                                      uint32_t lineBaud, uint32_t downloadBaud,
                                      const std::string& downloadOption) {
    if (!can || can->changesRate || lineBaud == downloadBaud) {
        return std::nullopt;
    }
    const std::string name = port.DisplayName();
    std::string instead;
    if (!port.IsLocal()) {
        // Only the scheme of this copy changes, so the rest of the network name appears as it was.
        NetworkPortName telnet = port.network;
        telnet.scheme = NetworkScheme::kRfc2217;
        instead = ", or reach the reader as " + FormatNetworkPortName(telnet) +
                  " through a server that speaks RFC 2217";
    }
    Error e(EOPNOTSUPP, name + " cannot change its rate: its line runs at the rate set at the converter (" +
                            std::to_string(lineBaud) + " baud) and cannot switch to " +
                            std::to_string(downloadBaud) + " baud for the bootloader. Use " + downloadOption +
                            " " + std::to_string(lineBaud) + instead + ".");
    e.step = "check line";
    e.subject = name;
    e.message = "The update cannot run on " + name;
    return e;
}

} // namespace ostrel
