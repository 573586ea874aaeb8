#include "update/fixed_rate_check.h"

#include "platform/network_port_name.h"

#include <cerrno>

namespace ostrel {

std::optional<Error> FixedRateRefusal(const std::string& port, uint32_t lineBaud, uint32_t downloadBaud,
                                      const std::string& downloadOption) {
    auto name = ParseNetworkPortName(port);
    if (!name || name->scheme != NetworkScheme::kRawTcp || lineBaud == downloadBaud) {
        return std::nullopt;
    }
    NetworkPortName telnet = *name;
    telnet.scheme = NetworkScheme::kRfc2217;
    Error e(EOPNOTSUPP, port + " is a raw TCP port: its line runs at the rate set at the converter (" +
                            std::to_string(lineBaud) + " baud) and cannot switch to " +
                            std::to_string(downloadBaud) + " baud for the bootloader. Use " + downloadOption +
                            " " + std::to_string(lineBaud) + ", or reach the reader as " +
                            FormatNetworkPortName(telnet) + " through a server that speaks RFC 2217.");
    e.step = "check line";
    e.subject = port;
    e.message = "The update cannot run on " + port;
    return e;
}

} // namespace ostrel
