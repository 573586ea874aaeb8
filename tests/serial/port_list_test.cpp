/*
 * Checks how serial ports are listed and described. A fixture points XDG_RUNTIME_DIR at its own
 * temporary directory and registers two pseudo-terminal slaves as virtual ports. It then fills a
 * ListControl and checks that both names appear, that nothing is selected and how an entry is
 * shown. A table then checks which text PortDescription picks from PortDetails.
 */
#include "platform/port_enum.h"
#include "platform/posix/virtual_port.h"
#include "serial/port_list.h"
#include "support/pty_peer.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace ostrel {
namespace {

// Virtual ports registered in a private runtime directory show up in the list.
class PortEnumerationTest : public ::testing::Test {
  protected:
    // The runtime directory is set before registering, so both registrations go to this fixture's
    // directory.
    void SetUp() override {
        ::setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
        if (!peerA.Ok() || !peerB.Ok()) {
            GTEST_SKIP() << "no pseudo-terminal available";
        }
        ASSERT_TRUE(RegisterVirtualPort("ttyVA", peerA.SlavePath()));
        ASSERT_TRUE(RegisterVirtualPort("ttyVB", peerB.SlavePath()));
    }
    void TearDown() override { ::unsetenv("XDG_RUNTIME_DIR"); }

    test::TempDir runtime;
    test::PtyPeer peerA, peerB;
    ListControl ports;
};

TEST_F(PortEnumerationTest, ListHoldsRegisteredVirtualPorts) {
    FillComPortList(ports);
    EXPECT_GE(ports.FindStringExact("ttyVA"), 0);
    EXPECT_GE(ports.FindStringExact("ttyVB"), 0);
    // Filling the list leaves no entry selected.
    EXPECT_EQ(ports.GetCurSel(), -1);
    // The shown text is the name followed by the port's description in parentheses.
    EXPECT_EQ(ports.DisplayText(ports.FindStringExact("ttyVA")), "ttyVA (virtual reader)");
}

struct DescriptionCase {
    const char* name;
    PortDetails details;
    const char* expected;
};

class PortDescriptionTest : public ::testing::TestWithParam<DescriptionCase> {};

TEST_P(PortDescriptionTest, DescribesThePort) {
    EXPECT_EQ(PortDescription(GetParam().details), GetParam().expected);
}

// Builds USB details from the three strings. An empty string stands for a string the device does
// not give.
PortDetails Usb(std::string product, std::string manufacturer, std::string vidPid) {
    PortDetails d;
    d.usb = true;
    d.product = std::move(product);
    d.manufacturer = std::move(manufacturer);
    d.vidPid = std::move(vidPid);
    return d;
}

PortDetails Virtual() {
    PortDetails d;
    d.virtualPort = true;
    return d;
}

// For USB ports the rows show the order of choice: the product, then the manufacturer, then the
// vid:pid text. Details with neither flag set give an empty description.
INSTANTIATE_TEST_SUITE_P(
    Ports, PortDescriptionTest,
    ::testing::Values(DescriptionCase{"UsbProduct", Usb("FT232R USB UART", "FTDI", "0403:6001"),
                                      "FT232R USB UART"},
                      DescriptionCase{"UsbWithoutProductNamesMaker", Usb("", "FTDI", "0403:6001"), "FTDI"},
                      DescriptionCase{"UsbWithoutStringsNamesIds", Usb("", "", "0403:6001"), "0403:6001"},
                      DescriptionCase{"VirtualReader", Virtual(), "virtual reader"},
                      DescriptionCase{"PlatformPortHasNone", PortDetails{}, ""}),
    [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace ostrel
