// The telnet framing and the COM port option's client side, as tables: what the server's bytes become
// (data with IAC undone, the answers we owe, the rate it confirmed), whatever way the bytes are split,
// and what our settings, purges and data become on the wire.
#include "netport/com_port_client.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

using Bytes = std::vector<uint8_t>;
using namespace telnet;

struct ReceiveCase {
    const char* label;
    Bytes fromServer;
    Bytes data;                                     // what the reader sent, IAC undone
    Bytes reply;                                    // what we answer
    std::optional<uint32_t> confirm = std::nullopt; // the rate the server confirmed
    bool agreed = false;                            // the server agreed to the COM port option
    bool refused = false;
};

// IAC SB COM-PORT-OPTION (44) payload IAC SE, written out byte for byte: the payload is taken as it
// stands (a 0xFF in it must be written doubled by the row itself), so that the expectation never comes
// from the encoder under test.
Bytes Sub(Bytes payload) {
    Bytes out;
    out.reserve(payload.size() + 5);
    for (const uint8_t b : {uint8_t{0xFF}, uint8_t{0xFA}, uint8_t{44}}) {
        out.push_back(b);
    }
    for (const uint8_t b : payload) {
        out.push_back(b);
    }
    out.push_back(0xFF);
    out.push_back(0xF0);
    return out;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

class ComPortReceiveTest : public testing::TestWithParam<ReceiveCase> {};

// Every case is fed whole and byte by byte: a command split across reads must decode the same.
TEST_P(ComPortReceiveTest, DecodesWholeAndSplit) {
    const ReceiveCase& c = GetParam();
    for (bool split : {false, true}) {
        ComPortClient client;
        client.Start();
        Bytes data, reply;
        if (split) {
            for (uint8_t b : c.fromServer) {
                client.Receive(&b, 1, data, reply);
            }
        } else {
            client.Receive(c.fromServer.data(), c.fromServer.size(), data, reply);
        }
        EXPECT_EQ(data, c.data) << (split ? "split" : "whole");
        EXPECT_EQ(reply, c.reply) << (split ? "split" : "whole");
        EXPECT_EQ(client.ConfirmedBaud(), c.confirm);
        EXPECT_EQ(client.ComPortAgreed(), c.agreed);
        EXPECT_EQ(client.ComPortRefused(), c.refused);
    }
}

const Bytes kBaud115200 = {101, 0x00, 0x01, 0xC2, 0x00};

INSTANTIATE_TEST_SUITE_P(
    Cases, ComPortReceiveTest,
    testing::Values(
        ReceiveCase{"PlainData", {'O', 'K', '\r'}, {'O', 'K', '\r'}, {}},
        ReceiveCase{"DoubledIacIsOneDataByte", {0x02, kIac, kIac, 0x03}, {0x02, 0xFF, 0x03}, {}},
        // Answers to our own requests are not answered again (no negotiation loop).
        ReceiveCase{"ServerAgreesToOurRequests",
                    {kIac, kDo, kOptComPort, kIac, kDo, kOptBinary, kIac, kWill, kOptBinary, kIac, kWill,
                     kOptSuppressGoAhead},
                    {},
                    {},
                    std::nullopt,
                    true},
        ReceiveCase{"ServerWillComPortCountsAsAgreement",
                    {kIac, kWill, kOptComPort},
                    {},
                    {kIac, kDo, kOptComPort},
                    std::nullopt,
                    true},
        ReceiveCase{
            "UnknownOptionsRefused", {kIac, kDo, 24, kIac, kWill, 1}, {}, {kIac, kWont, 24, kIac, kDont, 1}},
        ReceiveCase{"ComPortRefused", {kIac, kDont, kOptComPort}, {}, {}, std::nullopt, false, true},
        ReceiveCase{"BaudConfirmed", Cat({Sub(kBaud115200)}), {}, {}, 115200u},
        ReceiveCase{"QueryAnswerIsNoConfirmation", Sub({101, 0, 0, 0, 0}), {}, {}, std::nullopt},
        ReceiveCase{"OtherAnswersIgnoredDataAround",
                    Cat({{'A'}, Sub({102, 8}), Sub({105, 8}), Sub({106, 0x60}), {'B'}}),
                    {'A', 'B'},
                    {}},
        ReceiveCase{"IacInsideSubnegotiationPayload", Sub({101, 0x00, 0x00, 0x00, 0xFF, 0xFF}), {}, {}, 255u},
        // A peer that sends an endless subnegotiation cannot grow our buffer: it is cut and not acted on.
        ReceiveCase{"OverlongSubnegotiationDropped",
                    Cat({{kIac, kSb, kOptComPort, 101}, Bytes(5000, 0x01), {kIac, kSe, 'X'}}),
                    {'X'},
                    {},
                    std::nullopt},
        ReceiveCase{"SubnegotiationWithoutSeEndsAtNextCommand",
                    {kIac, kSb, kOptComPort, 101, 0, 0, kIac, kWill, kOptComPort, 'Z'},
                    {'Z'},
                    {kIac, kDo, kOptComPort},
                    std::nullopt,
                    true},
        ReceiveCase{"NopAndGoAheadIgnored", {'a', kIac, 241, 'b', kIac, 249}, {'a', 'b'}, {}}),
    [](const testing::TestParamInfo<ReceiveCase>& row) { return std::string(row.param.label); });

TEST(ComPortClientTest, StartAsksForBinarySuppressGoAheadAndComPort) {
    ComPortClient client;
    EXPECT_EQ(client.Start(),
              (Bytes{kIac, kWill, kOptBinary, kIac, kDo, kOptBinary, kIac, kWill, kOptSuppressGoAhead, kIac,
                     kDo, kOptSuppressGoAhead, kIac, kWill, kOptComPort}));
}

TEST(ComPortClientTest, SetLineSendsEveryCommandAndWaitsForTheNewRateOnly) {
    ComPortClient client;
    client.Start();
    ComSettings s;
    s.BaudRate = 19200;
    s.ByteSize = 7;
    s.Parity = kEvenParity;
    s.StopBits = kTwoStopBits;
    s.fDtrControl = kDtrControlEnable;
    s.fRtsControl = kRtsControlHandshake;
    EXPECT_EQ(client.SetLine(s), Cat({Sub({1, 0x00, 0x00, 0x4B, 0x00}), Sub({2, 7}), Sub({3, 3}), Sub({4, 2}),
                                      Sub({5, 3}), Sub({5, 8})}));
    Bytes data, reply;
    const Bytes confirm = Sub({101, 0x00, 0x00, 0x4B, 0x00});
    client.Receive(confirm.data(), confirm.size(), data, reply);
    EXPECT_EQ(client.ConfirmedBaud(), 19200u);
    // Same rate again: the confirmation stands. A new rate: waited for afresh.
    client.SetLine(s);
    EXPECT_EQ(client.ConfirmedBaud(), 19200u);
    s.BaudRate = 115200;
    client.SetLine(s);
    EXPECT_EQ(client.ConfirmedBaud(), std::nullopt);
}

TEST(ComPortClientTest, DataAndPurgeOnTheWire) {
    const Bytes frame = {0x02, 0xFF, 0x10, 0xFF, 0xFF, 0x03};
    EXPECT_EQ(ComPortClient::EncodeData(frame.data(), frame.size()),
              (Bytes{0x02, 0xFF, 0xFF, 0x10, 0xFF, 0xFF, 0xFF, 0xFF, 0x03}));
    EXPECT_EQ(ComPortClient().Purge(), (Bytes{0xFF, 0xFA, 44, 12, 3, 0xFF, 0xF0}));
    EXPECT_EQ(ComPortClient::Break(true), (Bytes{0xFF, 0xFA, 44, 5, 5, 0xFF, 0xF0}));
    EXPECT_EQ(ComPortClient::Break(false), (Bytes{0xFF, 0xFA, 44, 5, 6, 0xFF, 0xF0}));
}

// A rate whose bytes hold 0xFF goes out with each 0xFF doubled inside the subnegotiation.
TEST(ComPortClientTest, SetLineDoublesIacInsideTheRate) {
    ComPortClient client;
    client.Start();
    ComSettings s;
    s.BaudRate = 0x0001FFFF;
    const Bytes sent = client.SetLine(s);
    const Bytes rate = {0xFF, 0xFA, 44, 1, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0};
    ASSERT_GE(sent.size(), rate.size());
    EXPECT_EQ(Bytes(sent.begin(), sent.begin() + static_cast<ptrdiff_t>(rate.size())), rate);
}

// After a purge, what the server had queued (data before its confirmation) is dropped; what comes after
// the confirmation is kept, however the bytes are split.
TEST(ComPortClientTest, DataBeforeThePurgeConfirmationIsDropped) {
    const Bytes fromServer = Cat({{'o', 'l', 'd', '\r'}, Sub({112, 3}), {'n', 'e', 'w', '\r'}});
    for (bool split : {false, true}) {
        ComPortClient client;
        client.Start();
        client.Purge();
        Bytes data, reply;
        if (split) {
            for (uint8_t b : fromServer) {
                client.Receive(&b, 1, data, reply);
            }
        } else {
            client.Receive(fromServer.data(), fromServer.size(), data, reply);
        }
        EXPECT_EQ(data, (Bytes{'n', 'e', 'w', '\r'})) << (split ? "split" : "whole");
        EXPECT_FALSE(client.PurgePending());
    }
}

} // namespace
} // namespace ostrel
