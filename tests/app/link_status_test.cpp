// The status bar's text for the serial link: line settings in their short form and the link's state.
#include "app/link_status.h"
#include "app/link_status_tracker.h"
#include "serial/port_address.h"
#include "serial/serial_link.h"
#include "support/pty_peer.h"
#include "support/wait.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace ostrel {
namespace {

struct LineCase {
    const char* name;
    uint32_t baud;
    uint8_t byteSize;
    uint8_t parity;
    uint8_t stopBits;
    const char* expected;
};

class LineSettingsTextTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineSettingsTextTest, ShortForm) {
    const LineCase& c = GetParam();
    ComSettings s;
    s.BaudRate = c.baud;
    s.ByteSize = c.byteSize;
    s.Parity = c.parity;
    s.StopBits = c.stopBits;
    EXPECT_EQ(LineSettingsText(s), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, LineSettingsTextTest,
    ::testing::Values(LineCase{"Default", 19200, 8, kNoParity, kOneStopBit, "19200 8N1"},
                      LineCase{"EvenTwoStops", 9600, 7, kEvenParity, kTwoStopBits, "9600 7E2"},
                      LineCase{"OddOneAndAHalf", 115200, 5, kOddParity, kOne5StopBits, "115200 5O1.5"},
                      LineCase{"MarkAndSpace", 38400, 8, kMarkParity, kOneStopBit, "38400 8M1"},
                      LineCase{"UnknownCodes", 57600, 8, 9, 7, "57600 8??"}),
    [](const ::testing::TestParamInfo<LineCase>& row) { return std::string(row.param.name); });

TEST(LinkStateTest, OpenPortIsConnectedAReceiverWithoutOneIsReconnecting) {
    EXPECT_EQ(LinkStateOf(true, true), LinkState::Connected);
    EXPECT_EQ(LinkStateOf(true, false), LinkState::Connected);
    EXPECT_EQ(LinkStateOf(false, true), LinkState::Reconnecting);
    EXPECT_EQ(LinkStateOf(false, false), LinkState::Closed);
}

TEST(LinkStatusTextTest, NamesThePortItsSettingsAndItsState) {
    SerialLink link;
    EXPECT_EQ(LinkStatusText(link), "closed");
    test::PtyPeer peer;
    if (!peer.Ok()) {
        GTEST_SKIP() << "no pseudo-terminal available";
    }
    ASSERT_TRUE(link.OpenComPort(LocalPortAddress(peer.SlavePath())));
    EXPECT_EQ(LinkStatusText(link), peer.SlavePath() + "   19200 8N1   connected");
    ASSERT_TRUE(link.ClosePort());
    EXPECT_EQ(LinkStatusText(link), peer.SlavePath() + "   19200 8N1   closed");
}

// The notes its owner keeps: the port's description, the last open failure while not connected, and
// how long a lost port has been reopened, and a reader left in its bootloader.
TEST(LinkStatusTextTest, AddsTheDescriptionTheLastFailureAndTheTimeLost) {
    test::PtyPeer peer;
    if (!peer.Ok()) {
        GTEST_SKIP() << "no pseudo-terminal available";
    }
    SerialLink link;
    link.SetPortAddress(LocalPortAddress(peer.SlavePath()));
    LinkNotes notes{"virtual reader", "Permission denied", std::nullopt, false, {}};
    EXPECT_EQ(LinkStatusText(link, notes),
              peer.SlavePath() + " (virtual reader)   19200 8N1   closed: Permission denied");
    ASSERT_TRUE(link.OpenComPort(LocalPortAddress(peer.SlavePath())));
    EXPECT_EQ(LinkStatusText(link, notes), peer.SlavePath() + " (virtual reader)   19200 8N1   connected");
    // An update left the reader in its bootloader: it answers no commands until updated again.
    notes.readerInBootloader = true;
    EXPECT_EQ(LinkStatusText(link, notes), peer.SlavePath() +
                                               " (virtual reader)   19200 8N1   connected, reader in its "
                                               "bootloader: run the update again");
    notes.readerInBootloader = false;
    // A port the user did not choose says why it is in use, last.
    notes.portNote = "COM9, remembered, is not present: COM1 opened instead";
    EXPECT_EQ(LinkStatusText(link, notes),
              peer.SlavePath() + " (virtual reader)   19200 8N1   connected   " + notes.portNote);
    notes.portNote.clear();
    // Lost while the receive thread runs: it reopens the port by name.
    link.StartReceiveThread();
    peer.HangUp();
    ASSERT_TRUE(test::WaitUntil(5000, [&] { return !link.IsOpen(); }));
    notes.lostForS = 12;
    notes.lastOpenFailure.clear();
    EXPECT_EQ(LinkStatusText(link, notes),
              peer.SlavePath() + " (virtual reader)   19200 8N1   connection lost, reconnecting for 12 s");
    link.StopReceiveThread();
}

// What every window's status bar keeps between refreshes: the seconds of a reconnect counted from the
// refresh that first saw the port lost, and a reader left in its bootloader forgotten with its port.
TEST(LinkStatusTrackerTest, CountsTheReconnectAndForgetsTheBootloaderWithThePort) {
    test::PtyPeer first;
    test::PtyPeer second;
    if (!first.Ok() || !second.Ok()) {
        GTEST_SKIP() << "no pseudo-terminal available";
    }
    SerialLink link;
    LinkStatusTracker tracker;
    ASSERT_TRUE(link.OpenComPort(LocalPortAddress(first.SlavePath())));
    LinkStatusView view = tracker.Refresh(link, "", 500);
    tracker.SetReaderInBootloader(true); // an update on this port left it there
    view = tracker.Refresh(link, "", 1000);
    EXPECT_FALSE(view.reconnecting);
    EXPECT_NE(view.text.find("reader in its bootloader"), std::string::npos) << view.text;

    link.StartReceiveThread();
    first.HangUp();
    ASSERT_TRUE(test::WaitUntil(5000, [&] { return !link.IsOpen(); }));
    EXPECT_TRUE(tracker.Refresh(link, "", 50000).reconnecting);
    view = tracker.Refresh(link, "", 62500);
    EXPECT_TRUE(view.reconnecting);
    EXPECT_NE(view.text.find("reconnecting for 12 s"), std::string::npos) << view.text;
    link.StopReceiveThread();

    // Another port: the bootloader note was the other reader's, and no reconnect is counted.
    ASSERT_TRUE(link.OpenComPort(LocalPortAddress(second.SlavePath())));
    view = tracker.Refresh(link, "", 70000);
    EXPECT_FALSE(view.reconnecting);
    EXPECT_EQ(view.text.find("bootloader"), std::string::npos) << view.text;
    EXPECT_EQ(view.text.find("for "), std::string::npos) << view.text;
}

} // namespace
} // namespace ostrel
