// Network ports against a real server: ser2net on loopback in front of the virtual reader's pty. The
// reader answers through the RFC 2217 and the raw accepter alike; a rate change reaches the reader's line
// before the call returns; and each failure a user meets (nothing listening, a server that speaks no
// telnet, the server gone mid-session) ends with its step and reason, never a hang.
#include "netport/com_port_client.h"
#include "netport/network_port.h"
#include "platform/serial_port.h"
#include "platform/tcp_connection.h"
#include "serial/port_open.h"
#include "support/pty_peer.h"
#include "support/rfc2217_peer.h"
#include "support/ser2net_server.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "virtual_reader.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ostrel {
namespace {

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Short waits, so that a failing case ends quickly.
NetworkTimeouts Quick() {
    NetworkTimeouts t;
    t.connectMs = 2000;
    t.negotiateMs = 500;
    t.confirmMs = 2000;
    return t;
}

// Sends a command line and collects the reply line (up to CR or LF) within the reply wait.
std::string Ask(SerialPort& port, const std::string& command) {
    constexpr int kReplyWaitMs = 3000;
    if (Status sent = port.Write(reinterpret_cast<const uint8_t*>(command.data()), command.size()); !sent) {
        ADD_FAILURE() << "sending " << command << ": " << sent.error().text;
        return {};
    }
    std::string reply;
    while (port.WaitReadable(kReplyWaitMs)) {
        uint8_t buffer[256];
        auto got = port.Read(buffer, sizeof buffer);
        if (!got) {
            break;
        }
        reply.append(reinterpret_cast<const char*>(buffer), *got);
        if (const size_t end = reply.find_first_of("\r\n"); end != std::string::npos && end > 0) {
            return reply.substr(0, end);
        }
    }
    return reply;
}

class NetworkPortTest : public testing::Test {
  protected:
    // The virtual reader, and ser2net in front of it with an RFC 2217 accepter or a raw one.
    void Serve(bool rfc2217) {
        if (test::Ser2netServer::Program().empty()) {
            GTEST_SKIP() << test::Ser2netServer::kMissing;
        }
        sim::VirtualReaderOptions options;
        options.registerPort = false;
        options.baudPace = true;
        options.logPath = dir_.File("reader.log");
        reader_ = std::make_unique<sim::VirtualReader>(options);
        std::string error;
        ASSERT_TRUE(reader_->Start(&error)) << error;
        ASSERT_TRUE(server_.Start(reader_->PtsPath(), 19200, rfc2217, &error)) << error;
    }
    std::unique_ptr<SerialPort> Open(const std::string& name) {
        auto address = ParsePortAddress(name);
        EXPECT_TRUE(address.ok()) << name;
        if (!address.ok()) {
            return nullptr;
        }
        auto port = OpenPort(*address);
        EXPECT_TRUE(port.ok()) << name << ": " << (port.ok() ? "" : port.error().text);
        if (!port.ok()) {
            return nullptr;
        }
        ComSettings line;
        EXPECT_TRUE((*port)->SetState(line).ok());
        return std::move(*port);
    }

    test::TempDir dir_;
    std::unique_ptr<sim::VirtualReader> reader_;
    test::Ser2netServer server_;
};

class NetworkPortAccepterTest : public NetworkPortTest, public testing::WithParamInterface<bool> {};

// The reader answers through either accepter; a break goes to the far line over RFC 2217 (the reader
// answers on after it) and is refused with its reason over a raw connection.
TEST_P(NetworkPortAccepterTest, ReaderAnswersAndABreakIsSentOrRefused) {
    const bool rfc2217 = GetParam();
    ASSERT_NO_FATAL_FAILURE(Serve(rfc2217));
    auto port = Open(server_.Name());
    ASSERT_NE(port, nullptr);
    EXPECT_TRUE(Contains(Ask(*port, "VER\r"), "OSTREL LF READER")) << server_.Name();
    EXPECT_EQ(port->Capabilities().sendsBreak, rfc2217);
    const Status sent = port->SendBreak(20);
    if (rfc2217) {
        EXPECT_TRUE(sent.ok()) << sent.error().text;
        EXPECT_TRUE(Contains(Ask(*port, "VER\r"), "OSTREL LF READER"));
    } else {
        ASSERT_FALSE(sent.ok());
        EXPECT_EQ(sent.error().code, EOPNOTSUPP);
        EXPECT_TRUE(Contains(sent.error().text, "rfc2217://")) << sent.error().text;
    }
}

INSTANTIATE_TEST_SUITE_P(Accepters, NetworkPortAccepterTest, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& row) {
                             return row.param ? "Rfc2217" : "RawTcp";
                         });

// A break holds the far line in its break state for the time asked and then lets it go: the server is
// told SET-CONTROL BREAK-ON and then BREAK-OFF, in that order, the requested time apart. (The receipt
// times are the server's: half the time is the bound, so that a server thread kept waiting under load
// cannot fail a correct break; a break never cleared or cleared at once fails all the same.)
TEST(NetworkPortBreakTest, Rfc2217BreakIsSetThenClearedTheRequestedTimeApart) {
    test::PtyPeer device;
    ASSERT_TRUE(device.Ok());
    test::Rfc2217Peer server(device.SlavePath(), [](uint32_t, const std::vector<uint32_t>&) { return true; });
    ASSERT_TRUE(server.Ok());
    auto address = ParsePortAddress(server.Name());
    ASSERT_TRUE(address.ok());
    auto port = OpenPort(*address);
    ASSERT_TRUE(port.ok()) << port.error().text;
    ASSERT_TRUE((*port)->SetState(ComSettings{}).ok());

    constexpr int kBreakMs = 200;
    const Status sent = (*port)->SendBreak(kBreakMs);
    ASSERT_TRUE(sent.ok()) << sent.error().text;
    std::vector<test::Rfc2217Peer::Command> breaks;
    test::WaitUntil(test::kWaitLimitMs, [&] {
        breaks.clear();
        for (const auto& command : server.Commands()) {
            if (command.code == comport::kSetControl && command.value.size() == 1 &&
                (command.value[0] == comport::kBreakOn || command.value[0] == comport::kBreakOff)) {
                breaks.push_back(command);
            }
        }
        return breaks.size() >= 2;
    });
    ASSERT_EQ(breaks.size(), 2u);
    EXPECT_EQ(breaks[0].value[0], comport::kBreakOn);
    EXPECT_EQ(breaks[1].value[0], comport::kBreakOff);
    EXPECT_GE(breaks[1].at - breaks[0].at, std::chrono::milliseconds(kBreakMs / 2));
}

// The reader's own log says at which rate it took the command: the new rate was set on its line before
// SetState returned, and a raw port refuses the change instead of pretending.
TEST_F(NetworkPortTest, RateChangeReachesTheLineBeforeSetStateReturns) {
    ASSERT_NO_FATAL_FAILURE(Serve(true));
    auto port = Open(server_.Name());
    ASSERT_NE(port, nullptr);
    ComSettings fast;
    fast.BaudRate = 115200;
    ASSERT_TRUE(port->SetState(fast).ok());
    ASSERT_TRUE(port->Purge().ok());
    EXPECT_TRUE(Contains(Ask(*port, "VER\r"), "OSTREL LF READER"));
    EXPECT_TRUE(Contains(test::ReadFile(dir_.File("reader.log")), "RX 115200 line \"VER\""));
}

TEST_F(NetworkPortTest, RawPortRefusesARateChange) {
    ASSERT_NO_FATAL_FAILURE(Serve(false));
    auto raw = Open(server_.Name());
    ASSERT_NE(raw, nullptr);
    ComSettings fast;
    fast.BaudRate = 115200;
    const Status refused = raw->SetState(fast);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, EOPNOTSUPP);
    EXPECT_TRUE(Contains(refused.error().text, "rfc2217://")) << refused.error().text;
}

TEST_F(NetworkPortTest, ServerGoneMidSessionIsAnErrorWithItsReason) {
    ASSERT_NO_FATAL_FAILURE(Serve(true));
    auto port = Open(server_.Name());
    ASSERT_NE(port, nullptr);
    server_.Kill();
    WakeSignal wake;
    // The receive loop's wait ends for the loss; the next look reports it.
    EXPECT_NE(port->WaitForInputOrWake(wake, 5000), WaitOutcome::kTimedOut);
    const auto status = port->ClearError();
    ASSERT_FALSE(status.ok());
    EXPECT_TRUE(Contains(status.error().message, "connection to rfc2217://127.0.0.1:"))
        << status.error().message;
    EXPECT_TRUE(Contains(status.error().message, " lost: ")) << status.error().message;
    const uint8_t bytes[] = {'V', 'E', 'R', '\r'};
    EXPECT_FALSE(port->Write(bytes, sizeof bytes).ok());
}

TEST_F(NetworkPortTest, RawAccepterOpenedAsRfc2217SaysItSpeaksNoTelnet) {
    ASSERT_NO_FATAL_FAILURE(Serve(false));
    auto parsed = ParseNetworkPortName("rfc2217://127.0.0.1:" + std::to_string(server_.Port()));
    ASSERT_TRUE(parsed.ok());
    auto port = NetworkPort::Open(*parsed, Quick());
    ASSERT_FALSE(port.ok());
    EXPECT_EQ(port.error().code, EPROTO);
    EXPECT_EQ(port.error().step, "telnet negotiation");
    EXPECT_TRUE(Contains(port.error().text, "speaks no telnet")) << port.error().text;
}

// A port ser2net already serves to another client: its "Port already in use" is the reason of the
// failed open, never bytes from the reader, for both accepters.
TEST_F(NetworkPortTest, BusyServerPortRefusesWithItsOwnWords) {
    for (const bool rfc2217 : {true, false}) {
        SCOPED_TRACE(rfc2217 ? "rfc2217" : "socket");
        server_.Kill();
        reader_.reset();
        ASSERT_NO_FATAL_FAILURE(Serve(rfc2217));
        const std::string name =
            std::string(rfc2217 ? "rfc2217" : "socket") + "://127.0.0.1:" + std::to_string(server_.Port());
        auto first = Open(name);
        ASSERT_NE(first, nullptr);
        auto second = NetworkPort::Open(*ParseNetworkPortName(name), Quick());
        ASSERT_FALSE(second.ok());
        EXPECT_EQ(second.error().code, EBUSY) << second.error().text;
        EXPECT_TRUE(Contains(second.error().text, "refused the connection: Port already in use"))
            << second.error().text;
    }
}

// Failures before any server is involved: nothing listens, or the name does not resolve.
TEST(NetworkPortOpenTest, RefusedAndUnresolvedNameTheStepAndTheReason) {
    const uint16_t nobody = test::FreeLoopbackPort();
    auto refused =
        NetworkPort::Open(*ParseNetworkPortName("socket://127.0.0.1:" + std::to_string(nobody)), Quick());
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, ECONNREFUSED);
    EXPECT_EQ(refused.error().step, "connect");
    EXPECT_TRUE(Contains(refused.error().text, "cannot connect to 127.0.0.1:")) << refused.error().text;

    auto unresolved =
        NetworkPort::Open(*ParseNetworkPortName("rfc2217://no-such-host.invalid:2217"), Quick());
    ASSERT_FALSE(unresolved.ok());
    EXPECT_TRUE(Contains(unresolved.error().text, "cannot resolve host \"no-such-host.invalid\""))
        << unresolved.error().text;
}

} // namespace
} // namespace ostrel
