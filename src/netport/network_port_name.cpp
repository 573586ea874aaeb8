/*
 * Turns a network port name into a scheme, host and TCP port, and writes that value back as text.
 * A case-insensitive prefix picks the scheme. The rest is split at a bracketed IPv6 address or at
 * the last colon. The host's characters and length are then checked, and the port is read digit by
 * digit. Every refusal goes through Refused, so each carries EINVAL and the accepted form.
 */
#include "netport/network_port_name.h"

#include <cctype>
#include <cerrno>

namespace ostrel {
namespace {

constexpr std::string_view kRfc2217Prefix = "rfc2217://";
constexpr std::string_view kRawPrefix = "socket://";
// What every refusal adds, so that the user sees the form that works.
constexpr const char* kForm =
    " (expected rfc2217://HOST:PORT or socket://HOST:PORT; an IPv6 address in brackets)";
// A host name is at most 253 characters (DNS); longer text is no host.
constexpr size_t kMaxHostChars = 253;
constexpr unsigned long kMaxTcpPort = 65535;

// Only text's characters are lowered, so prefix must already be lower case, as both scheme
// prefixes are. A text shorter than prefix fails before any character is read.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) {
            return false;
        }
    }
    return true;
}

Error Refused(const std::string& why) {
    return Error(EINVAL, why + kForm);
}

// Characters a host name or an address may hold: letters, digits, '-', '.', and for IPv6 ':' and a zone
// after '%'. Spaces, '/', '@' and the like are refused rather than handed to the resolver.
bool IsHostChar(char c, bool bracketed) {
    const auto u = static_cast<unsigned char>(c);
    // Underscore is accepted too. ':' and '%' pass only inside brackets; an unbracketed host with
    // a colon is refused earlier in ParseNetworkPortName.
    if (std::isalnum(u) || c == '-' || c == '.' || c == '_') {
        return true;
    }
    return bracketed && (c == ':' || c == '%');
}

} // namespace

bool IsNetworkPortName(std::string_view name) {
    return StartsWithNoCase(name, kRfc2217Prefix) || StartsWithNoCase(name, kRawPrefix);
}

Result<NetworkPortName> ParseNetworkPortName(std::string_view name) {
    NetworkPortName parsed;
    std::string_view rest;
    if (StartsWithNoCase(name, kRfc2217Prefix)) {
        parsed.scheme = NetworkScheme::kRfc2217;
        rest = name.substr(kRfc2217Prefix.size());
    } else if (StartsWithNoCase(name, kRawPrefix)) {
        parsed.scheme = NetworkScheme::kRawTcp;
        rest = name.substr(kRawPrefix.size());
    } else {
        return Refused("not a network port name");
    }
    std::string_view host;
    std::string_view afterHost;
    // A leading '[' marks an IPv6 address: the host ends at the first ']', which must be followed
    // directly by ':' and the port.
    const bool bracketed = !rest.empty() && rest.front() == '[';
    if (bracketed) {
        const size_t close = rest.find(']');
        if (close == std::string_view::npos) {
            return Refused("the IPv6 address has no closing bracket");
        }
        // For "[::1]:2217", close is 4, host is "::1" and afterHost is ":2217". For "[]:1" the
        // host is empty and is refused below.
        host = rest.substr(1, close - 1);
        afterHost = rest.substr(close + 1);
    } else {
        // Without brackets the last colon separates the port, so any colon left in the host means
        // an unbracketed IPv6 address: "::1:2217" gives host "::1" and is refused.
        const size_t colon = rest.rfind(':');
        if (colon == std::string_view::npos) {
            return Refused("no TCP port after the host");
        }
        host = rest.substr(0, colon);
        // afterHost keeps its colon so that the check below serves both branches.
        afterHost = rest.substr(colon);
        if (host.find(':') != std::string_view::npos) {
            return Refused("an IPv6 address must be written in brackets");
        }
    }
    if (host.empty()) {
        return Refused("no host");
    }
    if (host.size() > kMaxHostChars) {
        return Refused("the host is too long");
    }
    for (char c : host) {
        if (!IsHostChar(c, bracketed)) {
            return Refused("the host holds a character no host name has");
        }
    }
    // In the bracketed form this catches anything other than ':' after ']', as in "[::1]2217".
    if (afterHost.empty() || afterHost.front() != ':') {
        return Refused("no TCP port after the host");
    }
    const std::string_view digits = afterHost.substr(1);
    if (digits.empty()) {
        return Refused("no TCP port after the host");
    }
    unsigned long port = 0;
    for (char c : digits) {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            return Refused("the TCP port must be a number (a path or options cannot follow it)");
        }
        // The range is checked after every digit, so a long run of digits stops at the first value
        // above 65535 and port never overflows. Leading zeros pass: "0080" is port 80.
        port = port * 10 + static_cast<unsigned long>(c - '0');
        if (port > kMaxTcpPort) {
            return Refused("the TCP port must be 1 to 65535");
        }
    }
    // Only digits that are all zero reach here with port 0, as in ":0" or ":000".
    if (port == 0) {
        return Refused("the TCP port must be 1 to 65535");
    }
    parsed.host = std::string(host);
    parsed.port = static_cast<uint16_t>(port);
    return parsed;
}

std::string FormatNetworkPortName(const NetworkPortName& name) {
    // The scheme is always written in lower case, whatever case the name was parsed from.
    std::string text = name.scheme == NetworkScheme::kRfc2217 ? "rfc2217://" : "socket://";
    if (name.host.find(':') != std::string::npos) {
        text += "[" + name.host + "]";
    } else {
        text += name.host;
    }
    return text + ":" + std::to_string(name.port);
}

} // namespace ostrel
