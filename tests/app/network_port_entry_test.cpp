// "Network port...": an entered name opens like a picked port, is remembered most recent first and is
// listed again after the system's ports; a malformed name is refused with its reason and changes nothing.
#include "app/port_handlers.h"
#include "settings/network_ports_profile.h"
#include "support/recording_host.h"
#include "support/temp_dir.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ostrel {
namespace {

// A TCP listener on a free loopback port that accepts (the system's backlog does) and never answers:
// enough for a socket:// port to open.
class Listener {
  public:
    Listener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd_, 4);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
    }
    ~Listener() { ::close(fd_); }
    std::string Name() const { return "socket://127.0.0.1:" + std::to_string(port_); }

  private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

class NetworkPortEntryTest : public testing::Test {
  protected:
    test::TempDir dir;
    AppProfile profile{dir.File("profile.conf")};
    test::RecordingHost host;
    SerialLink link;
    ListControl ports;
};

TEST_F(NetworkPortEntryTest, MalformedNameIsRefusedWithItsReason) {
    ports.AddString("ttyUSB0");
    ports.SetCurSel(0);
    (void)OnNetworkPort(ports, link, host, profile, "rfc2217://gate3");
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_NE(host.messages[0].text.find("no TCP port after the host"), std::string::npos)
        << host.messages[0].text;
    EXPECT_EQ(ports.GetCount(), 1);
    EXPECT_EQ(ports.SelectedText(), "ttyUSB0");
    EXPECT_FALSE(link.IsOpen());
    EXPECT_TRUE(ReadRecentNetworkPorts(profile).empty());
}

TEST_F(NetworkPortEntryTest, EnteredPortOpensAndIsListedAgainMostRecentFirst) {
    Listener first, second;
    (void)OnNetworkPort(ports, link, host, profile, first.Name());
    EXPECT_TRUE(host.messages.empty());
    EXPECT_TRUE(link.IsOpen());
    EXPECT_EQ(link.PortName(), first.Name());
    (void)OnNetworkPort(ports, link, host, profile, second.Name());
    (void)OnNetworkPort(ports, link, host, profile, first.Name());
    EXPECT_EQ(ReadRecentNetworkPorts(profile), (std::vector<std::string>{first.Name(), second.Name()}));
    ASSERT_TRUE(link.ClosePort());

    // A fresh list (the next start, a drop-down): the system's ports and the recent ones, once each.
    ListControl fresh;
    fresh.AddString("ttyUSB0");
    fresh.SetCurSel(0);
    AddRecentNetworkPorts(fresh, profile);
    AddRecentNetworkPorts(fresh, profile);
    ASSERT_EQ(fresh.GetCount(), 3);
    EXPECT_GE(fresh.FindStringExact(first.Name()), 0);
    EXPECT_GE(fresh.FindStringExact(second.Name()), 0);
    EXPECT_EQ(fresh.SelectedText(), "ttyUSB0");
}

// A raw TCP port runs at the converter's rate: "Config" asking for another shows the port's own reason,
// and the link (so the status bar) keeps the rate in force.
TEST_F(NetworkPortEntryTest, RawPortRateRefusalSaysWhyAndKeepsTheRateInForce) {
    Listener raw;
    (void)OnNetworkPort(ports, link, host, profile, raw.Name());
    ASSERT_TRUE(link.IsOpen());
    const uint32_t inForce = link.Settings().BaudRate;
    ComSettings wanted = link.Settings();
    wanted.BaudRate = inForce == 9600 ? 19200 : 9600;
    host.portAnswer = wanted;
    (void)OnConfigComPort(ports, link, host);
    ASSERT_EQ(host.messages.size(), 1u);
    const std::string& text = host.messages[0].text;
    EXPECT_NE(text.find("is set at the converter"), std::string::npos) << text;
    EXPECT_NE(text.find("rfc2217://"), std::string::npos) << text;
    EXPECT_EQ(text.find("No Port access"), std::string::npos) << text;
    EXPECT_EQ(link.Settings().BaudRate, inForce);
    ASSERT_TRUE(link.ClosePort());
}

TEST(NetworkPortsProfileTest, KeepsAtMostTheLimitAndSkipsWhatNoLongerParses) {
    test::TempDir dir;
    AppProfile profile(dir.File("profile.conf"));
    ASSERT_TRUE(
        profile
            .WriteProfileString("COM_Settings", kRecentNetworkPortsEntry, "socket://a:1;junk;;socket://a:1")
            .ok());
    EXPECT_EQ(ReadRecentNetworkPorts(profile), std::vector<std::string>{"socket://a:1"});
    for (int i = 1; i <= 12; ++i) {
        ASSERT_TRUE(RememberNetworkPort(profile, "rfc2217://h:" + std::to_string(i)).ok());
    }
    const auto names = ReadRecentNetworkPorts(profile);
    ASSERT_EQ(names.size(), kRecentNetworkPortsLimit);
    EXPECT_EQ(names.front(), "rfc2217://h:12");
}

} // namespace
} // namespace ostrel
