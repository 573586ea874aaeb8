// The console's texts, fed through the line assembler as the receive thread feeds them (no port).
#include "app/console_log.h"
#include "serial/line_assembler.h"
#include "serial/line_sink.h"

#include <algorithm>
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

// The trim keeps whole lines: the text starts where a line starts (a saved console's first line is
// never cut) and stays within the limit.
TEST_F(ConsoleLogTest, ReceiveTextIsTrimmedAtItsFrontByWholeLines) {
    std::string lines;
    for (int i = 0; lines.size() < 7650; ++i) {
        lines += "line " + std::to_string(1000 + i) + " " + std::string(20, 'a') + "\r\n";
    }
    console.SetReceiveText(lines);
    const std::string line = std::string(38, 'b'); // 40 characters with CR LF
    Receive(line + "\r\n");
    const std::string text = console.ReceiveText();
    EXPECT_LE(text.size(), kReceiveTextLimit);
    EXPECT_GT(text.size(), kReceiveTextLimit - 80);
    EXPECT_EQ(text.rfind("line ", 0), 0u) << text.substr(0, 40);
    EXPECT_EQ(text.substr(text.size() - 40), line + "\r\n");
}

// A scrollback in lines keeps at least that many (trimmed in batches), whole, the newest last.
TEST_F(ConsoleLogTest, ScrollbackInLinesKeepsTheChosenLines) {
    console.SetScrollbackLines(1000);
    for (int i = 0; i < 3000; ++i) {
        Receive("read " + std::to_string(i) + "\r\n");
    }
    const std::string text = console.ReceiveText();
    const auto kept = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    EXPECT_GE(kept, 1000u);
    EXPECT_LE(kept, 1125u);
    EXPECT_EQ(text.rfind("read ", 0), 0u);
    EXPECT_TRUE(text.ends_with("read 2999\r\n"));
    EXPECT_GT(text.size(), kReceiveTextLimit) << "more than the character limit";
    console.SetScrollbackLines(10 * kMaxScrollbackLines);
    EXPECT_EQ(console.ScrollbackLines(), kMaxScrollbackLines);
}

// The processing time runs from the command the line answers, not from a line before the command.
TEST_F(ConsoleLogTest, ProcessingTimeRunsFromTheCommand) {
    uint32_t now = 1000;
    console.SetTickSource([&now] { return now; });
    Receive("tag read\r\n"); // an earlier line
    now = 10000;
    console.MarkSendStart(); // the command goes out
    now = 10004;
    Receive("OK\r\n");
    EXPECT_EQ(console.ProcessingTimeText(), "    4 ms");
    now = 10054;
    Receive("tag read\r\n"); // no command: timed from the line before
    EXPECT_EQ(console.ProcessingTimeText(), "   50 ms");
}

// With "Log Processing Time" on, the prefix is trimmed along with its line, so the window's text stays
// bounded however long the logging runs.
TEST_F(ConsoleLogTest, ProcessingTimePrefixIsTrimmedWithItsLine) {
    console.SetLogProcessingTime(true);
    console.SetTickSource([] { return 1037u; });
    console.SetSendStartTime(1000);
    console.SetReceiveText(std::string(7650, 'a') + "\r\n");
    Receive(std::string(38, 'b') + "\r\n");
    const std::string text = console.ReceiveText();
    EXPECT_EQ(console.ProcessingTimeText(), "   37 ms");
    EXPECT_LE(text.size(), kReceiveTextLimit);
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
