// Which kernel uevents name a tty that came or went.
#include "platform/linux/tty_uevent.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

// One row: the datagram and what it must parse to, nullopt where it must not count as a tty coming
// or going; name becomes the test's name suffix.
struct UeventCase {
    const char* name;
    std::string datagram;
    std::optional<TtyUevent> expected;
};

// Ends every field, the header included, with a NUL, so {"a", "b"} gives the four bytes a, NUL, b,
// NUL.
std::string Datagram(std::initializer_list<std::string> fields) {
    std::string out;
    for (const auto& field : fields) {
        out += field;
        out += '\0';
    }
    return out;
}

class UeventParse : public testing::TestWithParam<UeventCase> {};

TEST_P(UeventParse, NamesTheTtyThatCameOrWent) {
    const auto parsed = ParseTtyUevent(GetParam().datagram);
    // Presence is compared first so that a wrong nullopt fails here instead of dereferencing an
    // empty optional below.
    ASSERT_EQ(parsed.has_value(), GetParam().expected.has_value());
    if (parsed) {
        EXPECT_EQ(*parsed, *GetParam().expected);
    }
}

const char* kUsbPath = "add@/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/ttyUSB0/tty/ttyUSB0";

// Only add or remove on the tty subsystem with a DEVNAME yields a result, and only DEVNAME's last
// path part is kept. The last row passes its length, 45, because the literal holds NULs and would
// otherwise end at the first one: 6+1+10+1+13+1+13 bytes, with no NUL after the final field, which
// must still be read.
INSTANTIATE_TEST_SUITE_P(
    Cases, UeventParse,
    testing::Values(
        UeventCase{"UsbAdded",
                   Datagram({kUsbPath, "ACTION=add", "SUBSYSTEM=tty", "DEVNAME=ttyUSB0", "SEQNUM=4711"}),
                   TtyUevent{true, "ttyUSB0"}},
        UeventCase{
            "AcmRemoved",
            Datagram({"remove@/devices/x/ttyACM1", "ACTION=remove", "DEVNAME=ttyACM1", "SUBSYSTEM=tty"}),
            TtyUevent{false, "ttyACM1"}},
        UeventCase{"DevnameWithFolder",
                   Datagram({"add@/x", "ACTION=add", "SUBSYSTEM=tty", "DEVNAME=serial/ttyX"}),
                   TtyUevent{true, "ttyX"}},
        UeventCase{"OtherSubsystem",
                   Datagram({"add@/x", "ACTION=add", "SUBSYSTEM=usb", "DEVNAME=bus/usb/001/007"}),
                   std::nullopt},
        UeventCase{"ChangeIsNoPlug",
                   Datagram({"change@/x", "ACTION=change", "SUBSYSTEM=tty", "DEVNAME=ttyUSB0"}),
                   std::nullopt},
        UeventCase{"LibudevMessage", Datagram({"libudev", "ACTION=add", "SUBSYSTEM=tty", "DEVNAME=ttyUSB0"}),
                   std::nullopt},
        UeventCase{"NoDevname", Datagram({"add@/x", "ACTION=add", "SUBSYSTEM=tty"}), std::nullopt},
        UeventCase{"Empty", std::string(), std::nullopt},
        UeventCase{"Unterminated", std::string("add@/x\0ACTION=add\0SUBSYSTEM=tty\0DEVNAME=ttyS4", 45),
                   TtyUevent{true, "ttyS4"}}),
    [](const testing::TestParamInfo<UeventCase>& row) { return std::string(row.param.name); });

} // namespace
} // namespace ostrel
