// The fault plan's decisions, reply by reply and write by write, without a line.
#include "fault_plan.h"

#include <gtest/gtest.h>
#include <ostream>

namespace ostrel::sim {
namespace {

// One row drives a FaultPlan. replies is fed to NextReply in order, and fates is the expected
// letter for each reply. nacks is checked on its own, with writes numbered from 1.
struct FaultRow {
    const char* name;
    FaultOptions options;
    const char* replies; // one letter per reply in order: 'l' a command line's reply, 'f' a reply frame
    const char* fates;   // per reply: '.' sent as is, 'D' dropped, 'C' corrupted, 'B' both
    const char* nacks;   // per write frame 1, 2, ...: '.' taken, 'N' refused with NACK
};

// A captureless lambda converts to this plain function pointer, so each table row builds its
// options in one expression.
FaultOptions With(void (*set)(FaultOptions&)) {
    FaultOptions o;
    set(o);
    return o;
}

// Names the row in test listings instead of dumping its bytes.
void PrintTo(const FaultRow& row, std::ostream* os) {
    *os << row.name;
}

class FaultPlanTable : public ::testing::TestWithParam<FaultRow> {};

TEST_P(FaultPlanTable, DecidesEachReplyAndWrite) {
    const FaultRow& row = GetParam();
    FaultPlan plan(row.options);
    std::string fates;
    for (const char* r = row.replies; *r; ++r) {
        const ReplyFate fate = plan.NextReply(*r == 'f');
        // Maps each ReplyFate to a letter. 'B' must be tested first, because drop and corrupt can
        // both be set.
        fates += fate.drop && fate.corrupt ? 'B' : fate.drop ? 'D' : fate.corrupt ? 'C' : '.';
    }
    EXPECT_EQ(fates, row.fates);
    std::string nacks;
    // NacksWrite is asked once per letter, so the length of the nacks string sets how many writes
    // are probed.
    for (unsigned n = 1; n <= std::char_traits<char>::length(row.nacks); ++n) {
        nacks += plan.NacksWrite(n) ? 'N' : '.';
    }
    EXPECT_EQ(nacks, row.nacks);
}

INSTANTIATE_TEST_SUITE_P(
    Table, FaultPlanTable,
    ::testing::Values(FaultRow{"NoFaults", {}, "llffl", ".....", "...."},
                      FaultRow{"DropsTheNthReplyOnly", With([](FaultOptions& o) { o.dropReplyNth = 2; }),
                               "lllll", ".D...", "...."},
                      FaultRow{"DropsEveryNthReply", With([](FaultOptions& o) { o.dropEveryNth = 3; }),
                               "lllllll", "..D..D.", "...."},
                      FaultRow{"DropNthAndEveryNthTogether", With([](FaultOptions& o) {
                                   // Reply 1 plus every third reply, so replies 1, 3 and 6 of six
                                   // are dropped.
                                   o.dropReplyNth = 1;
                                   o.dropEveryNth = 3;
                               }),
                               "llllll", "D.D..D", "...."},
                      // Frames are counted apart for corruption, every reply together for dropping.
                      FaultRow{"CorruptsTheNthFrameCountingFramesOnly",
                               With([](FaultOptions& o) { o.corruptFrameNth = 2; }), "lflflf", "...C..",
                               "...."},
                      FaultRow{"ADroppedReplyMayBeCorruptedToo", With([](FaultOptions& o) {
                                   // Reply 2 is also the first frame, so it is both corrupted and
                                   // dropped.
                                   o.corruptFrameNth = 1;
                                   o.dropReplyNth = 2;
                               }),
                               "lfl", ".B.", "...."},
                      FaultRow{"NacksTheNthWriteOnly", With([](FaultOptions& o) { o.nackWriteNth = 2; }),
                               "ff", "..", ".N.."},
                      FaultRow{"NacksEveryWrite", With([](FaultOptions& o) { o.nackEveryWrite = true; }), "f",
                               ".", "NNNN"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(FaultPlan, ScriptedAnswersReplaceOnlyTheirCommand) {
    FaultOptions o;
    o.answers["RD 4"] = "1234#";
    // An empty command line is a valid key, kept apart from an absent one because the lookup
    // returns an optional.
    o.answers[""] = "";
    const FaultPlan plan(o);
    EXPECT_EQ(plan.ScriptedAnswer("RD 4"), "1234#");
    EXPECT_EQ(plan.ScriptedAnswer(""), "") << "an empty line may be scripted, and answered empty";
    // Lookup is by the whole line, so a longer command with the same prefix is not scripted.
    EXPECT_FALSE(plan.ScriptedAnswer("RD 40"));
    EXPECT_FALSE(plan.ScriptedAnswer("rd 4")) << "command lines are matched exactly";
}

TEST(FaultPlan, UnplugAfterOnlyWhenAskedForAndAtOnceForZero) {
    // With no unplug time set the result is nullopt; a time of zero is an engaged 0 ms, meaning at
    // once.
    EXPECT_FALSE(FaultPlan().UnplugAfter());
    FaultOptions o;
    o.unplugAfterMs = 0;
    o.unplugForMs = 300;
    const FaultPlan plan(o);
    EXPECT_EQ(plan.UnplugAfter(), std::chrono::milliseconds(0));
    EXPECT_EQ(plan.UnplugFor(), std::chrono::milliseconds(300));
}

TEST(FaultPlan, CorruptionInvertsTheChecksumAndKeepsTheFrameEnd) {
    std::vector<uint8_t> ack{0x02, 0x01, 0x06, 0x06, 0x03};
    // Only the checksum byte, just before ETX, is inverted: ~0x06 = 0xF9. STX, LEN, the code and
    // ETX are untouched.
    ASSERT_TRUE(CorruptChecksum(ack));
    EXPECT_EQ(ack, (std::vector<uint8_t>{0x02, 0x01, 0x06, 0xF9, 0x03}));
    std::vector<uint8_t> tooShort{0x03};
    // A one-byte buffer has no checksum position, so the call returns false and changes nothing.
    EXPECT_FALSE(CorruptChecksum(tooShort));
    EXPECT_EQ(tooShort, std::vector<uint8_t>{0x03});
}

} // namespace
} // namespace ostrel::sim
