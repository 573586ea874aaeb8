// The UART pacer on made-up times: byte times for line rates and frame formats, when sent bytes are on
// the line (a burst, an idle gap, a late caller), and how received bytes are batched and taken.
#include "uart_pacer.h"

#include <gtest/gtest.h>
#include <ostream>
#include <vector>

namespace ostrel::sim {
namespace {

using std::chrono::nanoseconds;

const PaceTime kT0{};
constexpr PaceDuration kMaxBatch = std::chrono::microseconds(1000);
constexpr size_t kReadLimit = 512;

PaceTime At(long long ns) {
    return kT0 + nanoseconds(ns);
}

struct SendRow {
    const char* name;
    uint32_t baud;
    UartFrame frame;
    long long byteTimeNs;            // the expected line time of one byte
    std::vector<long long> readyNs;  // when each byte is ready to go
    std::vector<long long> expectNs; // when each byte is complete on the line
};

// Names the row in test listings instead of dumping its bytes.
void PrintTo(const SendRow& row, std::ostream* os) {
    *os << row.name;
}

class UartSend : public ::testing::TestWithParam<SendRow> {};

TEST_P(UartSend, EachByteLeavesOnceTheLineHasCarriedIt) {
    const SendRow& row = GetParam();
    const PaceDuration byteTime = ByteTime(row.baud, row.frame);
    ASSERT_EQ(byteTime.count(), row.byteTimeNs);
    UartSender sender;
    ASSERT_EQ(row.readyNs.size(), row.expectNs.size());
    for (size_t i = 0; i < row.readyNs.size(); ++i) {
        const PaceTime done = sender.NextByteDone(At(row.readyNs[i]), byteTime);
        EXPECT_EQ((done - kT0).count(), row.expectNs[i]) << "byte " << i;
        // A caller that wakes late and asks again gets the same time: the pace does not drift.
        EXPECT_EQ(sender.NextByteDone(At(row.readyNs[i]) + std::chrono::milliseconds(7), byteTime), done);
        EXPECT_EQ(sender.InFlightDone(), done);
        sender.Sent();
        EXPECT_FALSE(sender.InFlightDone());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, UartSend,
    ::testing::Values(
        SendRow{"Rate115200_8N1_OneByte", 115200, {}, 86805, {0}, {86805}},
        SendRow{"Rate9600_8N1_BurstFollowsWithoutGaps",
                9600,
                {},
                1041666,
                {0, 0, 0},
                {1041666, 2083332, 3124998}},
        SendRow{"Rate9600_8N1_ReadyWhileTheLineIsBusyWaitsForIt",
                9600,
                {},
                1041666,
                {0, 500000},
                {1041666, 2083332}},
        SendRow{"Rate9600_8N1_IdleGapStartsFromReady", 9600, {}, 1041666, {0, 5000000}, {1041666, 6041666}},
        SendRow{"Rate1200_8N2", 1200, {8, false, 2}, 9166666, {0, 0}, {9166666, 18333332}},
        SendRow{"Rate19200_7E1", 19200, {7, true, 1}, 520833, {0}, {520833}},
        SendRow{"Rate300_5N1", 300, {5, false, 1}, 23333333, {1000}, {23334333}},
        SendRow{"Rate4000000_8O2", 4000000, {8, true, 2}, 3000, {0, 0, 10000}, {3000, 6000, 13000}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(UartPace, NoRateMeansNoPace) {
    EXPECT_EQ(ByteTime(0, UartFrame{}).count(), 0);
}

TEST(UartPace, ADroppedByteLeavesTheLineWhereItWas) {
    const PaceDuration byteTime = ByteTime(9600, UartFrame{});
    UartSender sender;
    sender.NextByteDone(kT0, byteTime);
    sender.Sent(); // the line is busy until one byte time
    sender.NextByteDone(kT0, byteTime);
    sender.Drop(); // the second byte was lost: it never took the line
    EXPECT_EQ(sender.NextByteDone(kT0, byteTime), kT0 + 2 * byteTime);
}

struct ReceiveRow {
    const char* name;
    uint32_t baud;
    UartFrame frame;
    size_t queued;          // bytes waiting when the batch is noted at 0
    long long dueNs;        // when the batch may be taken
    long long takeAtNs;     // when the loop takes it
    size_t complete;        // bytes complete then
    long long lineFreeNs;   // when the last byte taken was complete
    long long nextNoteAtNs; // one more byte noted then
    long long nextDueNs;    // and may be taken then
};

void PrintTo(const ReceiveRow& row, std::ostream* os) {
    *os << row.name;
}

class UartReceive : public ::testing::TestWithParam<ReceiveRow> {};

TEST_P(UartReceive, BytesAreTakenOnceTheirLineTimeHasPassed) {
    const ReceiveRow& row = GetParam();
    const PaceDuration byteTime = ByteTime(row.baud, row.frame);
    UartReceiver receiver;
    EXPECT_FALSE(receiver.Waiting());
    receiver.NoteWaiting(kT0, row.queued, byteTime, kMaxBatch);
    ASSERT_TRUE(receiver.Waiting());
    EXPECT_EQ((receiver.Due() - kT0).count(), row.dueNs);
    const size_t complete = receiver.Complete(At(row.takeAtNs), byteTime, kReadLimit);
    EXPECT_EQ(complete, row.complete);
    receiver.Took(std::min(complete, row.queued), byteTime);
    EXPECT_FALSE(receiver.Waiting());
    EXPECT_EQ((receiver.LineFreeAt() - kT0).count(), row.lineFreeNs);
    receiver.NoteWaiting(At(row.nextNoteAtNs), 1, byteTime, kMaxBatch);
    EXPECT_EQ((receiver.Due() - kT0).count(), row.nextDueNs);
}

INSTANTIATE_TEST_SUITE_P(
    Table, UartReceive,
    ::testing::Values(
        // At 9600 bit/s one byte is longer than a batch: each is taken on its own, and the byte queued
        // behind it follows without a gap.
        ReceiveRow{"Rate9600_8N1_OneByteABatch", 9600, {}, 3, 1041666, 1041666, 1, 1041666, 0, 2083332},
        ReceiveRow{"Rate115200_8N1_BatchHoldsWhatIsQueued",
                   115200,
                   {},
                   4,
                   347220,
                   347220,
                   4,
                   347220,
                   10000000,
                   10086805},
        ReceiveRow{"Rate115200_8N1_BurstBatchedByOneMillisecond",
                   115200,
                   {},
                   50,
                   954855,
                   954855,
                   11,
                   954855,
                   0,
                   1041660},
        ReceiveRow{"Rate1200_8N2_LateWakeTakesWhatIsComplete",
                   1200,
                   {8, false, 2},
                   5,
                   9166666,
                   30000000,
                   3,
                   27499998,
                   0,
                   36666664},
        ReceiveRow{
            "Rate19200_7E1_SingleByte", 19200, {7, true, 1}, 1, 520833, 520833, 1, 520833, 600000, 1120833},
        ReceiveRow{"NothingQueuedCountsAsOneByte", 115200, {}, 0, 86805, 86805, 1, 0, 0, 86805},
        ReceiveRow{"VeryLateWakeStopsAtTheReadLimit",
                   115200,
                   {},
                   1000,
                   954855,
                   1000000000,
                   512,
                   44444160,
                   0,
                   44530965}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(UartPace, AResetBatchIsNotTakenAndTheLineStaysFree) {
    const PaceDuration byteTime = ByteTime(9600, UartFrame{});
    UartReceiver receiver;
    receiver.NoteWaiting(kT0, 1, byteTime, kMaxBatch);
    receiver.Reset();
    EXPECT_FALSE(receiver.Waiting());
    EXPECT_EQ(receiver.LineFreeAt(), kT0);
}

} // namespace
} // namespace ostrel::sim
