#include "app/port_handlers.h"
#include "platform/port_enum.h"
#include "platform/port_hints.h"
#include "platform/posix/virtual_port.h"
#include "support/pty_peer.h"
#include "support/recording_host.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <future>
#include <gtest/gtest.h>

namespace ostrel {
namespace {

// Virtual ports registered in a private runtime directory switch cleanly.
class PortHandlersTest : public ::testing::Test {
  protected:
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
    test::RecordingHost host;
    SerialLink link;
    ListControl ports;
};

TEST_F(PortHandlersTest, DropDownKeepsSelectionOrFallsBackToFirst) {
    FillComPortList(ports);
    ports.SetCurSel(ports.FindStringExact("ttyVB"));
    OnDropDownComPort(ports);
    EXPECT_EQ(ports.SelectedText(), "ttyVB");
    UnregisterVirtualPort("ttyVB");
    OnDropDownComPort(ports);
    EXPECT_EQ(ports.GetCurSel(), 0);
}

TEST_F(PortHandlersTest, PickingAPortSwitchesTheOpenPort) {
    FillComPortList(ports);
    ports.SetCurSel(ports.FindStringExact("ttyVA"));
    (void)OnSelChangeComPort(ports, link, host);
    EXPECT_TRUE(link.IsOpen());
    EXPECT_TRUE(link.ReceiveThreadRunning());
    ports.SetCurSel(ports.FindStringExact("ttyVB"));
    (void)OnSelChangeComPort(ports, link, host);
    EXPECT_EQ(link.PortName(), "ttyVB");
    (void)link.SendToReader("X\r"); // the peer reads it below
    EXPECT_EQ(peerB.Read(1000, "\r"), "X\r");
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(PortHandlersTest, PickingAGonePortReportsFailedToOpen) {
    FillComPortList(ports);
    ports.SetCurSel(ports.FindStringExact("ttyVA"));
    // The device goes while it is listed. Hanging the pseudo-terminal up would not do: another test's
    // pseudo-terminal may take its number at once, and the open would then succeed.
    ASSERT_TRUE(RegisterVirtualPort("ttyVA", runtime.Path() + "/unplugged"));
    (void)OnSelChangeComPort(ports, link, host);
    ASSERT_EQ(host.messages.size(), 1u);
    const std::string& text = host.messages[0].text;
    EXPECT_EQ(text.substr(0, text.find('\n')), "Failed to open ttyVA");
    EXPECT_NE(text.find('\n'), std::string::npos) << "the system's reason follows: " << text;
    EXPECT_EQ(host.messages[0].caption, "Error");
    EXPECT_FALSE(link.ReceiveThreadRunning());
}

// The open failure report: the fixed first line, the system's reason, then the remedy where there is one.
TEST(OpenFailureMessageTest, ReasonAndHintFollowTheFirstLine) {
    EXPECT_EQ(OpenFailureMessage(LocalPortAddress("ttyUSB7"), Error{EACCES, "Permission denied"}),
              "Failed to open ttyUSB7\nPermission denied\nThis user may not open /dev/ttyUSB7: add it to the "
              "dialout group (sudo usermod -aG dialout $USER, then log in again) or install the udev rule " +
                  std::string(kUdevRuleExample) + " in /etc/udev/rules.d.");
    EXPECT_EQ(OpenFailureMessage(LocalPortAddress("ttyUSB7"), Error{EIO, "Input/output error"}),
              "Failed to open ttyUSB7\nInput/output error");
    EXPECT_EQ(OpenFailureMessage(LocalPortAddress("ttyUSB7"), Error{}), "Failed to open ttyUSB7");
}

TEST_F(PortHandlersTest, ConfigWithoutSelectionOrPort) {
    (void)OnConfigComPort(ports, link, host);
    FillComPortList(ports);
    ports.SetCurSel(ports.FindStringExact("ttyVA"));
    (void)OnConfigComPort(ports, link, host);
    EXPECT_EQ(host.Texts(), (std::vector<std::string>{"No Port selected !", "No Port access !"}));
}

TEST_F(PortHandlersTest, ConfigConfirmedAppliesAtOnceCancelKeepsRecord) {
    FillComPortList(ports);
    ports.SetCurSel(ports.FindStringExact("ttyVA"));
    (void)OnSelChangeComPort(ports, link, host);
    ComSettings wanted = link.Settings();
    wanted.BaudRate = 9600;
    host.portAnswer = wanted;
    (void)OnConfigComPort(ports, link, host);
    ComSettings now;
    ASSERT_TRUE(link.GetCommState(now));
    EXPECT_EQ(now.BaudRate, 9600u);
    EXPECT_EQ(link.Settings().BaudRate, 9600u);

    host.portAnswer.reset();
    (void)OnConfigComPort(ports, link, host);
    EXPECT_EQ(link.Settings().BaudRate, 9600u);
    EXPECT_TRUE(host.messages.empty());
}

// The list shows the port in use whatever happens to the system's ports: a vanished port stays listed as
// gone while the link waits for it, the list refilled (opened and left) keeps it, and "Config" edits it
// even when another entry is selected.
TEST_F(PortHandlersTest, TheListShowsThePortInUseAndConfigAppliesToIt) {
    FillComPortList(ports);
    ports.SetCurSel(ports.FindStringExact("ttyVB"));
    (void)OnSelChangeComPort(ports, link, host);
    ASSERT_TRUE(link.IsOpen());
    std::promise<void> lost;
    std::atomic<bool> told{false};
    link.SetOpenStateCallback([&] {
        if (!told.exchange(true)) {
            lost.set_value();
        }
    });
    UnregisterVirtualPort("ttyVB");
    peerB.HangUp();
    ASSERT_EQ(lost.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    ASSERT_FALSE(link.IsOpen());
    ASSERT_TRUE(link.ReceiveThreadRunning()) << "the link waits for its port";

    OnDropDownComPort(ports); // the refill no longer lists it
    ShowPortInUse(ports, link);
    EXPECT_EQ(ports.SelectedText(), "ttyVB");
    EXPECT_EQ(ports.DisplayText(ports.GetCurSel()), "ttyVB (gone, waiting)");
    // Picking the gone port again changes nothing: it is still waited for.
    (void)OnSelChangeComPort(ports, link, host);
    EXPECT_EQ(link.PortName(), "ttyVB");
    EXPECT_TRUE(link.ReceiveThreadRunning());
    EXPECT_TRUE(host.messages.empty());

    // Config concerns the port in use, not the entry the list shows.
    ports.SetCurSel(ports.FindStringExact("ttyVA"));
    (void)OnConfigComPort(ports, link, host);
    EXPECT_EQ(host.Texts(), std::vector<std::string>{"No Port access !"});
    EXPECT_TRUE(host.configuredPorts.empty());
    link.SetOpenStateCallback({});
    link.StopReceiveThread();
}

TEST_F(PortHandlersTest, ConfigEditsTheOpenPortWhateverTheListShows) {
    FillComPortList(ports);
    ports.SetCurSel(ports.FindStringExact("ttyVA"));
    (void)OnSelChangeComPort(ports, link, host);
    ports.SetCurSel(ports.FindStringExact("ttyVB")); // shown but never opened
    ComSettings wanted = link.Settings();
    wanted.BaudRate = 19200;
    host.portAnswer = wanted;
    (void)OnConfigComPort(ports, link, host);
    EXPECT_EQ(host.configuredPorts, std::vector<std::string>{"ttyVA"});
    EXPECT_EQ(link.PortName(), "ttyVA");
    ComSettings now;
    ASSERT_TRUE(link.GetCommState(now));
    EXPECT_EQ(now.BaudRate, 19200u);
    link.StopReceiveThread();
}

} // namespace
} // namespace ostrel
