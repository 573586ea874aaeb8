// The console's hex view data: rows per command and per line, fed through the line assembler as the
// receive thread feeds them (no port).
#include "app/session_hex_log.h"
#include "serial/line_assembler.h"
#include "serial/line_sink.h"

#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace ostrel {
namespace {

class SessionHexLogTest : public ::testing::Test {
  protected:
    void Receive(const std::string& bytes) {
        for (char c : bytes) {
            DeliverLineEvent(assembler.Feed(static_cast<uint8_t>(c)), log);
        }
    }
    std::vector<std::string> Rows(uint64_t from = 0) { return log.RowsFrom(from).rows; }

    LineAssembler assembler;
    SessionHexLog log;
};

TEST_F(SessionHexLogTest, EachCommandAndLineIsARowWithItsLineEnd) {
    log.Sent("VER\r");
    Receive("OK\r\n");
    Receive("CR only\r");
    Receive("\n\n");
    EXPECT_EQ(Rows(), (std::vector<std::string>{"TX 56 45 52 0D", "RX 4F 4B 0D 0A",
                                                "RX 43 52 20 6F 6E 6C 79 0D 0A", "RX 0A"}));
    EXPECT_EQ(log.NextRow(), 4u);
    EXPECT_EQ(log.Text(), "TX 56 45 52 0D\r\nRX 4F 4B 0D 0A\r\nRX 43 52 20 6F 6E 6C 79 0D 0A\r\nRX 0A\r\n");
}

// A view asks from the last row it showed: it learns the LF that joined it and the rows after.
TEST_F(SessionHexLogTest, AViewCatchesUpFromItsLastRow) {
    Receive("A\r");
    const uint64_t shown = log.NextRow();
    Receive("\nB\r\n");
    const SessionHexLog::Rows rows = log.RowsFrom(shown - 1);
    EXPECT_EQ(rows.first, 0u);
    EXPECT_EQ(rows.rows, (std::vector<std::string>{"RX 41 0D 0A", "RX 42 0D 0A"}));
}

TEST_F(SessionHexLogTest, StampsPauseAndClear) {
    using namespace std::chrono;
    log.SetClock([] { return system_clock::time_point(milliseconds(1'700'000'000'007)); });
    log.SetStamps(true);
    log.Sent("X");
    ASSERT_EQ(Rows().size(), 1u);
    EXPECT_EQ(Rows()[0].substr(2), ":13:20.007 TX 58");
    log.SetPaused(true);
    Receive("hidden\r\n");
    log.Sent("Y");
    EXPECT_EQ(Rows().size(), 1u) << "nothing is added while the display is paused";
    log.SetPaused(false);
    log.Clear();
    EXPECT_TRUE(Rows().empty());
    log.SetStamps(false);
    Receive("Z\r\n");
    // Numbering goes on after a clear, so a view knows its rows are gone.
    EXPECT_EQ(log.FirstRow(), 1u);
    EXPECT_EQ(log.RowsFrom(0).first, 1u);
    EXPECT_EQ(Rows(), (std::vector<std::string>{"RX 5A 0D 0A"}));
}

// A flood keeps the newest rows within the limit, dropping whole rows from the front.
TEST_F(SessionHexLogTest, FloodStaysBoundedAndKeepsTheNewestRows) {
    for (int i = 0; i < 5000; ++i) {
        Receive("line " + std::to_string(i) + "\r\n");
    }
    EXPECT_LE(log.Text().size(), kHexViewTextLimit + 2 * (log.NextRow() - log.FirstRow()));
    EXPECT_GT(log.FirstRow(), 0u);
    EXPECT_EQ(log.NextRow(), 5000u);
    const std::vector<std::string> rows = Rows();
    EXPECT_EQ(rows.back(), "RX 6C 69 6E 65 20 34 39 39 39 0D 0A");
    EXPECT_EQ(rows.size(), log.NextRow() - log.FirstRow());
}

} // namespace
} // namespace ostrel
