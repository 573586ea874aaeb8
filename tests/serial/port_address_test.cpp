// What a port address answers once it is parsed: its kind, the name messages show, the text written back
// to a profile (the one it was made from, so a stored port reads back the same) and what the port can do.
#include "serial/port_address.h"

#include <cerrno>
#include <gtest/gtest.h>
#include <string>

namespace ostrel {
namespace {

struct AddressCase {
    const char* name;
    const char* text;
    PortKind kind;
    const char* shown;
    bool changesRate;
    bool exclusive;
};

class PortAddressQuestions : public testing::TestWithParam<AddressCase> {};

TEST_P(PortAddressQuestions, AreAnsweredByTheValue) {
    const AddressCase& row = GetParam();
    const auto address = ParsePortAddress(row.text);
    ASSERT_TRUE(address) << address.error().text;
    EXPECT_EQ(address->kind, row.kind);
    EXPECT_EQ(address->IsLocal(), row.kind == PortKind::kLocal);
    EXPECT_EQ(address->DisplayName(), row.shown);
    EXPECT_EQ(address->CanChangeRate(), row.changesRate);
    EXPECT_EQ(address->Exclusive(), row.exclusive);
    // The profile keeps the text as given, and that text parses back to the same value.
    EXPECT_EQ(address->ProfileText(), row.text);
    const auto again = ParsePortAddress(address->ProfileText());
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *address);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, PortAddressQuestions,
    testing::Values(AddressCase{"LinuxName", "ttyUSB0", PortKind::kLocal, "ttyUSB0", true, true},
                    AddressCase{"LinuxPath", "/dev/pts/7", PortKind::kLocal, "/dev/pts/7", true, true},
                    AddressCase{"WindowsName", "COM5", PortKind::kLocal, "COM5", true, true},
                    AddressCase{"WindowsDevicePath", "\\\\.\\COM12", PortKind::kLocal, "COM12", true, true},
                    AddressCase{"Rfc2217", "rfc2217://192.0.2.7:2217", PortKind::kRfc2217,
                                "rfc2217://192.0.2.7:2217", true, false},
                    AddressCase{"Rfc2217UpperCaseScheme", "RFC2217://host:4000", PortKind::kRfc2217,
                                "RFC2217://host:4000", true, false},
                    AddressCase{"RawTcpIpv6", "socket://[::1]:4001", PortKind::kRawTcp, "socket://[::1]:4001",
                                false, false}),
    [](const testing::TestParamInfo<AddressCase>& row) { return std::string(row.param.name); });

TEST(PortAddress, AMalformedNetworkAddressIsRefusedWithItsReason) {
    const auto address = ParsePortAddress("socket://host");
    ASSERT_FALSE(address);
    EXPECT_EQ(address.error().code, EINVAL);
    EXPECT_EQ(address.error().subject, "socket://host");
    EXPECT_FALSE(address.error().text.empty());
}

TEST(PortAddress, ASystemListedNameIsLocalWhateverItsText) {
    const PortAddress listed = LocalPortAddress("socket-adapter");
    EXPECT_TRUE(listed.IsLocal());
    EXPECT_EQ(listed.ProfileText(), "socket-adapter");
}

} // namespace
} // namespace ostrel
