// Port names that lead across the network instead of to a local device: "rfc2217://HOST:PORT" (telnet
// with the COM port option, so the far end's line settings follow ours) and "socket://HOST:PORT" (raw
// TCP, the converter's line settings fixed). HOST is an IPv4 address, an IPv6 address in brackets or a
// host name. A name is parsed once into a NetworkPortName; everything after works on that value.
#pragma once

#include "base/result.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace ostrel {

enum class NetworkScheme {
    kRfc2217, // rfc2217://: telnet with the COM port option
    kRawTcp,  // socket://: the bytes as they are, line settings fixed by the far end
};

struct NetworkPortName {
    NetworkScheme scheme = NetworkScheme::kRfc2217;
    std::string host; // as written, without the brackets of an IPv6 address
    uint16_t port = 0;

    bool operator==(const NetworkPortName&) const = default;
};

// Whether name starts with a network scheme ("rfc2217://" or "socket://", case-insensitive), so that it is
// meant as a network port, well formed or not. Pure.
bool IsNetworkPortName(std::string_view name);

// Parses a network port name. Fails (code EINVAL, a text that says what is wrong and how it should look)
// for a name without a known scheme, a missing or empty host, an unclosed bracket, a missing, non-numeric,
// zero or too large port, or anything after the port (a path, a query). Pure.
Result<NetworkPortName> ParseNetworkPortName(std::string_view name);

// The name written back in its usual form ("rfc2217://[::1]:2217"). Pure.
std::string FormatNetworkPortName(const NetworkPortName& name);

} // namespace ostrel
