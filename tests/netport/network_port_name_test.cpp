// Network port names: every form a user writes, parsed once into scheme, host and port, and the malformed
// ones refused with a reason rather than handed to the resolver.
#include "netport/network_port_name.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

// One row per written name; refused rows leave scheme, host and port unchecked, since the test
// returns before reading them.
struct NameCase {
    const char* label;
    const char* text;
    bool valid;
    NetworkScheme scheme;
    const char* host;
    uint16_t port;
};

class NetworkPortNameTest : public testing::TestWithParam<NameCase> {};

TEST_P(NetworkPortNameTest, ParsesOrRefuses) {
    const NameCase& c = GetParam();
    EXPECT_TRUE(IsNetworkPortName(c.text)) << c.text;
    const auto parsed = ParseNetworkPortName(c.text);
    ASSERT_EQ(parsed.ok(), c.valid) << c.text << (parsed.ok() ? "" : ": " + parsed.error().text);
    if (!c.valid) {
        // Each refusal tells the user the accepted form, whatever the fault was.
        EXPECT_NE(parsed.error().text.find("rfc2217://HOST:PORT"), std::string::npos) << parsed.error().text;
        return;
    }
    EXPECT_EQ(parsed->scheme, c.scheme);
    EXPECT_EQ(parsed->host, c.host);
    EXPECT_EQ(parsed->port, c.port);
    // The usual form parses back to the same value.
    const auto again = ParseNetworkPortName(FormatNetworkPortName(*parsed));
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, *parsed);
}

// Short aliases keep each table row on one line.
constexpr auto kT = NetworkScheme::kRfc2217;
constexpr auto kR = NetworkScheme::kRawTcp;

// Brackets are stripped from an IPv6 host and its zone after "%" is kept; the scheme matches in
// any case; the port must be 1 to 65535, so 0 and 65536 are refused; user info, a path, a space or
// an unbracketed IPv6 host are refused too.
INSTANTIATE_TEST_SUITE_P(
    Names, NetworkPortNameTest,
    testing::Values(NameCase{"Ipv4", "rfc2217://192.168.1.20:2217", true, kT, "192.168.1.20", 2217},
                    NameCase{"RawIpv4", "socket://10.0.0.5:4001", true, kR, "10.0.0.5", 4001},
                    NameCase{"HostName", "rfc2217://gate-3.parlour.example:7000", true, kT,
                             "gate-3.parlour.example", 7000},
                    NameCase{"Ipv6InBrackets", "rfc2217://[::1]:2217", true, kT, "::1", 2217},
                    NameCase{"Ipv6WithZone", "socket://[fe80::1%eth0]:4001", true, kR, "fe80::1%eth0", 4001},
                    NameCase{"SchemeInCapitals", "RFC2217://host:1", true, kT, "host", 1},
                    NameCase{"HighestPort", "socket://h:65535", true, kR, "h", 65535},
                    NameCase{"NoPort", "rfc2217://host", false, kT, "", 0},
                    NameCase{"EmptyPort", "rfc2217://host:", false, kT, "", 0},
                    NameCase{"PortZero", "rfc2217://host:0", false, kT, "", 0},
                    NameCase{"PortTooLarge", "rfc2217://host:65536", false, kT, "", 0},
                    NameCase{"PortNotANumber", "rfc2217://host:telnet", false, kT, "", 0},
                    NameCase{"PathAfterPort", "socket://host:4001/dev/ttyS0", false, kR, "", 0},
                    NameCase{"NoHost", "rfc2217://:2217", false, kT, "", 0},
                    NameCase{"Ipv6WithoutBrackets", "rfc2217://::1:2217", false, kT, "", 0},
                    NameCase{"UnclosedBracket", "rfc2217://[::1:2217", false, kT, "", 0},
                    NameCase{"SpaceInHost", "rfc2217://my host:2217", false, kT, "", 0},
                    NameCase{"UserInfo", "rfc2217://user@host:2217", false, kT, "", 0},
                    NameCase{"Nothing", "socket://", false, kR, "", 0}),
    [](const testing::TestParamInfo<NameCase>& row) { return std::string(row.param.label); });

// Only the two schemes with "://" make a network name: a bare scheme word, a device path or
// another scheme such as telnet does not.
TEST(NetworkPortNameTest, LocalNamesAreNoNetworkPorts) {
    for (const char* name : {"ttyUSB0", "/dev/ttyS0", "COM5", "rfc2217", "telnet://host:23", ""}) {
        EXPECT_FALSE(IsNetworkPortName(name)) << name;
    }
}

} // namespace
} // namespace ostrel
