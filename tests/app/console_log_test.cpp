// The console's texts, fed through the line assembler as the receive thread feeds them (no port).
#include "app/console_log.h"
#include "serial/line_assembler.h"
#include "serial/line_sink.h"

#include <chrono>
#include <gtest/gtest.h>
#include <regex>
#include <string>

namespace ostrel {
namespace {

class ConsoleLogTest : public ::testing::Test {
  protected:
    void Receive(const std::string& bytes) {
        for (char c : bytes) {
            DeliverLineEvent(assembler.Feed(static_cast<uint8_t>(c)), console);
        }
    }

    LineAssembler assembler;
    ConsoleLog console;
};

TEST_F(ConsoleLogTest, CrLfLineFillsTheTexts) {
    int changes = 0;
    console.SetChangeCallback([&] { ++changes; });
    Receive("ACK\r\n");
    EXPECT_EQ(console.ReceiveText(), "ACK\r\n");
    EXPECT_EQ(console.ReceiveByteProtocol(), "41434B0D0A");
    EXPECT_EQ(changes, 2); // one at the CR, one at the LF
}

TEST_F(ConsoleLogTest, CrOnlyLineStillShowsWithCrLf) {
    Receive("OK\r");
    EXPECT_EQ(console.ReceiveText(), "OK\r\n");
    EXPECT_EQ(console.ReceiveByteProtocol(), "4F4B0D");
}

TEST_F(ConsoleLogTest, EmptyLineShowsItsLineEnd) {
    Receive("\r\n");
    EXPECT_EQ(console.ReceiveText(), "\r\n");
    EXPECT_EQ(console.ReceiveByteProtocol(), "0D0A");
}

TEST_F(ConsoleLogTest, NextLinesFirstByteClearsTheByteProtocol) {
    Receive("ACK\r\nN");
    EXPECT_EQ(console.ReceiveByteProtocol(), "");
    Receive("O\r\n");
    EXPECT_EQ(console.ReceiveByteProtocol(), "4E4F0D0A");
}

TEST_F(ConsoleLogTest, PausedDisplayKeepsTheReceiveTextButShowsTheLf) {
    Receive("first\r\n");
    console.SetDisplayPaused(true);
    Receive("OK\r\n");
    EXPECT_EQ(console.ReceiveText(), "first\r\n");
    // A new line clears the byte protocol; while paused only the LF is added.
    EXPECT_EQ(console.ReceiveByteProtocol(), "0A");
}

TEST_F(ConsoleLogTest, ReceiveTextIsTrimmedAtItsFront) {
    console.SetReceiveText(std::string(7650, 'a'));
    const std::string line = std::string(38, 'b'); // 40 characters with CR LF
    Receive(line + "\r\n");
    const std::string text = console.ReceiveText();
    EXPECT_EQ(text.size(), 7650u);
    EXPECT_EQ(text.substr(text.size() - 40), line + "\r\n");
}

// With "Log Processing Time" on, the prefix is trimmed along with its line, so the window's text stays
// bounded however long the logging runs.
TEST_F(ConsoleLogTest, ProcessingTimePrefixIsTrimmedWithItsLine) {
    console.SetLogProcessingTime(true);
    console.SetTickSource([] { return 1037u; });
    console.SetSendStartTime(1000);
    console.SetReceiveText(std::string(7650, 'a'));
    Receive(std::string(38, 'b') + "\r\n");
    const std::string text = console.ReceiveText();
    EXPECT_EQ(console.ProcessingTimeText(), "   37 ms");
    EXPECT_EQ(text.size(), 7650u);
    EXPECT_EQ(text.substr(text.size() - 51), "   37 ms : " + std::string(38, 'b') + "\r\n");
    for (int i = 0; i < 5; ++i) {
        Receive(std::string(38, 'c') + "\r\n");
    }
    EXPECT_LE(console.ReceiveText().size(), kReceiveTextLimit);
    // The send start moved to the last line's end.
    EXPECT_EQ(console.ProcessingTimeText(), "    0 ms");
}

TEST_F(ConsoleLogTest, WrappedTickCountGivesZeroMilliseconds) {
    console.SetTickSource([] { return 5u; });
    console.SetSendStartTime(0xFFFFFFF0u);
    Receive("OK\r\n");
    EXPECT_EQ(console.ProcessingTimeText(), "    0 ms");
}

// A flood of bare line ends never starts a new line, so nothing clears the byte protocol: it keeps the
// newest bytes within its limit instead of growing with every one.
TEST_F(ConsoleLogTest, ByteProtocolStaysBoundedUnderAFloodOfLineEnds) {
    Receive(std::string(kMaxLineLength, 'x') + "\r\n");
    EXPECT_EQ(console.ReceiveByteProtocol().size(), kReceiveByteProtocolLimit); // a full line fits whole
    std::string flood;
    for (int i = 0; i < 10000; ++i) {
        flood += "\r\n";
    }
    Receive(flood);
    const std::string protocol = console.ReceiveByteProtocol();
    EXPECT_EQ(protocol.size(), kReceiveByteProtocolLimit);
    EXPECT_EQ(protocol.substr(protocol.size() - 8), "0D0A0D0A");
    EXPECT_LE(console.ReceiveText().size(), kReceiveTextLimit);
}

TEST_F(ConsoleLogTest, TransmittedCommandShowsTheLowByteOfEachCharacter) {
    console.ShowTransmitted("VER\r");
    EXPECT_EQ(console.TransmitByteProtocol(), "5645520D");
    // U+20AC goes as its low byte AC, U+00E4 as E4.
    EXPECT_EQ(ConsoleLog::ByteProtocol("A\u20AC\u00E4\r"), "41ACE40D");
}

// Stamps before each line, with the processing time after them; the trim counts them with their line.
TEST_F(ConsoleLogTest, WallClockStampsComeFirstAndCountInTheTrim) {
    using namespace std::chrono;
    console.SetWallClock([] { return system_clock::time_point(milliseconds(1'700'000'000'045)); });
    console.SetWallClockStamps(true);
    console.SetLogProcessingTime(true);
    console.SetTickSource([] { return 37u; });
    console.SetSendStartTime(0);
    Receive("OK\r\n");
    // The hour depends on the machine's zone; minutes, seconds and milliseconds do not.
    EXPECT_TRUE(std::regex_match(console.ReceiveText(), std::regex(R"(\d\d:13:20\.045    37 ms : OK\r\n)")))
        << console.ReceiveText();
    for (int i = 0; i < 2000; ++i) {
        Receive("line\r\n");
    }
    EXPECT_LE(console.ReceiveText().size(), kReceiveTextLimit);
    console.SetWallClockStamps(false);
    console.SetLogProcessingTime(false);
    Receive("plain\r\n");
    const std::string text = console.ReceiveText();
    // The line before keeps its stamp (its time counts from the line before it: 0 ms).
    const std::string end = "20.045     0 ms : line\r\nplain\r\n";
    ASSERT_GE(text.size(), end.size());
    EXPECT_EQ(text.substr(text.size() - end.size()), end);
}

} // namespace
} // namespace ostrel
