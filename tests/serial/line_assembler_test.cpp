// Line assembly on its own: bytes in, events out, no port and no thread.
#include "serial/line_assembler.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace ostrel {
namespace {

// What a byte sequence produced, in a form a table row can state.
struct Outcome {
    // Each LineDone event adds its text here, in arrival order, so an empty string stands for a
    // line that ended with no text.
    std::vector<std::string> lines; // completed lines, without CR
    int lineFeeds = 0;
    int discarded = 0;
    int lineStarts = 0;  // bytes flagged as the first after a line end
    std::string partial; // the line still being assembled at the end
};

// Feeds the bytes one at a time and tallies each event by kind. Taken events add only their
// startsLine flag. Partial is read once, after the last byte.
Outcome Assemble(LineAssembler& assembler, const std::string& bytes) {
    Outcome out;
    for (char c : bytes) {
        // char may be signed, so the cast to uint8_t makes a byte such as '\xE4' reach Feed as
        // 228, not as a negative value.
        const LineEvent event = assembler.Feed(static_cast<uint8_t>(c));
        out.lineStarts += event.startsLine ? 1 : 0;
        switch (event.kind) {
        case LineEventKind::LineDone:
            out.lines.push_back(event.line);
            break;
        case LineEventKind::LineFeed:
            ++out.lineFeeds;
            break;
        case LineEventKind::Discarded:
            ++out.discarded;
            break;
        case LineEventKind::Taken:
            break;
        }
    }
    out.partial = assembler.Partial();
    return out;
}

// One expected Outcome per byte string, with the fields in Outcome's order, so a table entry reads
// as name, bytes, lines, line feeds, discarded, line starts, partial.
struct Row {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
    int lineFeeds;
    int discarded;
    int lineStarts;
    std::string partial;
};

class LineAssemblerTable : public ::testing::TestWithParam<Row> {};

// Each row gets a fresh assembler, so no state from the row before, such as having just seen a CR,
// affects it.
TEST_P(LineAssemblerTable, ProducesTheRowsEvents) {
    const Row& row = GetParam();
    LineAssembler assembler;
    const Outcome out = Assemble(assembler, row.bytes);
    EXPECT_EQ(out.lines, row.lines);
    EXPECT_EQ(out.lineFeeds, row.lineFeeds);
    EXPECT_EQ(out.discarded, row.discarded);
    EXPECT_EQ(out.lineStarts, row.lineStarts);
    EXPECT_EQ(out.partial, row.partial);
}

// kKept254 is exactly kMaxLineLength bytes: the row for this 300-byte line expects the line cut to
// that length.
const std::string kLong300(300, 'x');
const std::string kKept254(kMaxLineLength, 'x');

// Line starts count the first non-CR, non-LF byte after a line end. In "A\r\nB\r\n", only B
// counts, because A came before any line end. In "A\r\n\x01B", the discarded \x01 is the start,
// and B is not counted again.
INSTANTIATE_TEST_SUITE_P(
    Rows, LineAssemblerTable,
    ::testing::Values(
        Row{"CrLfLine", "ACK\r\n", {"ACK"}, 1, 0, 0, ""}, Row{"CrOnlyLine", "OK\r", {"OK"}, 0, 0, 0, ""},
        Row{"EmptyLineStillEnds", "\r\n", {""}, 1, 0, 0, ""},
        Row{"TwoLines", "A\r\nB\r\n", {"A", "B"}, 2, 0, 1, ""},
        Row{"EveryLfAfterALineEndCounts", "A\r\n\n\n", {"A"}, 3, 0, 0, ""},
        Row{"LfWithoutALineEndIsNoise", "AB\nCD\r", {"CD"}, 0, 1, 0, ""},
        Row{"ControlByteClearsThePartialLine", std::string("AB\x07") + "CD\r\n", {"CD"}, 1, 1, 0, ""},
        Row{"HighByteClearsThePartialLine", std::string("XY\xE4") + "Z\r\n", {"Z"}, 1, 1, 0, ""},
        Row{"NoiseAfterALineEndStartsTheNextLine", std::string("A\r\n\x01") + "B", {"A"}, 1, 1, 1, "B"},
        Row{"CrAfterALineEndIsAnEmptyLineNotAStart", "A\r\r\n", {"A", ""}, 1, 0, 0, ""},
        Row{"DeleteIsPrintable", "A\x7F\r", {"A\x7F"}, 0, 0, 0, ""},
        Row{"LineOverTheLimitKeepsItsFirstCharacters",
            kLong300 + "\r\nnext\r\n",
            {kKept254, "next"},
            2,
            0,
            1,
            ""},
        Row{"LineExactlyAtTheLimitIsWhole", kKept254 + "\r", {kKept254}, 0, 0, 0, ""},
        Row{"PartialLineStaysPartial", "A\r\nVER 3", {"A"}, 1, 0, 1, "VER 3"}),
    [](const ::testing::TestParamInfo<Row>& row) { return std::string(row.param.name); });

TEST(LineAssemblerTest, ResetDropsThePartialLineButKeepsTheLineEnd) {
    LineAssembler assembler;
    // "old" is finished at its CR, so only "part" is still partial when Reset runs.
    Assemble(assembler, "old\rpart");
    assembler.Reset();
    EXPECT_EQ(assembler.Partial(), "");
    // After a reset right behind a CR, the late LF of that line is still its LF, not noise.
    LineAssembler behindCr;
    Assemble(behindCr, "old\r");
    behindCr.Reset();
    // Without the kept line end this LF would be Discarded, as in the LfWithoutALineEndIsNoise
    // row.
    const Outcome out = Assemble(behindCr, "\nnew\r");
    EXPECT_EQ(out.lineFeeds, 1);
    EXPECT_EQ(out.discarded, 0);
    EXPECT_EQ(out.lines, std::vector<std::string>{"new"});
}

// 1000 bytes are far beyond the limit. The excess is left out, but the CR still ends the line, so
// exactly one line comes out.
TEST(LineAssemblerTest, ALineCutAtTheLimitStillEndsAtItsCr) {
    LineAssembler assembler;
    const Outcome out = Assemble(assembler, std::string(1000, 'y') + "\r");
    ASSERT_EQ(out.lines.size(), 1u);
    EXPECT_EQ(out.lines[0], std::string(kMaxLineLength, 'y'));
}

// What a line end reports beyond the line's text: every byte that came for it, and what the text left out.
struct LossRow {
    const char* name;
    std::string bytes; // ending with the CR of the line looked at
    // The text that the LineDone event carries.
    std::string line;
    // Every byte received for the line except its CR: noise, cleared text and bytes cut at the
    // limit alike.
    std::string raw;
    // Counts cleared text and the noise bytes that cleared it. For "T\xe9st\r", T and \xe9 make 2.
    // For kMaxLineLength+6 y's, then \x01, then z, all the y's plus the \x01 make
    // kMaxLineLength+7.
    size_t dropped;
    // Bytes beyond kMaxLineLength that the text left out. It is 0 when those bytes were cleared
    // later, because they are then counted in dropped.
    size_t cut;
};

class LineLossTable : public ::testing::TestWithParam<LossRow> {};

TEST_P(LineLossTable, ReportsEveryByteOfTheLine) {
    const LossRow& row = GetParam();
    LineAssembler assembler;
    // Only the event for the final byte is checked. That byte is the row's CR, which must finish
    // the line.
    LineEvent last;
    for (const char c : row.bytes) {
        last = assembler.Feed(static_cast<uint8_t>(c));
    }
    ASSERT_EQ(last.kind, LineEventKind::LineDone);
    EXPECT_EQ(last.line, row.line);
    EXPECT_EQ(last.raw, row.raw);
    // Every row stays under kMaxRawLineBytes, so raw keeps all of its bytes.
    EXPECT_EQ(last.rawLost, 0u);
    EXPECT_EQ(last.dropped, row.dropped);
    EXPECT_EQ(last.cut, row.cut);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, LineLossTable,
    ::testing::Values(LossRow{"Clean", "OK\r", "OK", "OK", 0, 0},
                      LossRow{"ControlBytesClearWhatCameBefore",
                              std::string("a\x07"
                                          "b\0c\x1b"
                                          "d\r",
                                          8),
                              "d",
                              std::string("a\x07"
                                          "b\0c\x1b"
                                          "d",
                                          7),
                              6, 0},
                      LossRow{"NonAsciiByte", "T\xe9st\r", "st", "T\xe9st", 2, 0},
                      LossRow{"LfAfterTheLineEndIsNotTheNextLines", "A\r\nB\r", "B", "B", 0, 0},
                      LossRow{"LongLineCut", std::string(kMaxLineLength + 6, 'y') + "\r",
                              std::string(kMaxLineLength, 'y'), std::string(kMaxLineLength + 6, 'y'), 0, 6},
                      LossRow{"CutLineThenCleared", std::string(kMaxLineLength + 6, 'y') + "\x01z\r", "z",
                              std::string(kMaxLineLength + 6, 'y') + "\x01z", kMaxLineLength + 7, 0}),
    [](const ::testing::TestParamInfo<LossRow>& row) { return std::string(row.param.name); });

// NUL bytes are noise, so each of the kMaxRawLineBytes+10 bytes counts in dropped. Raw stores only
// the first kMaxRawLineBytes of them, and rawLost counts the 10 beyond.
TEST(LineAssemblerTest, NoiseBeyondTheRawLimitIsCountedNotKept) {
    LineAssembler assembler;
    LineEvent last;
    for (size_t i = 0; i < kMaxRawLineBytes + 10; ++i) {
        last = assembler.Feed(0x00);
    }
    last = assembler.Feed('\r');
    EXPECT_EQ(last.raw.size(), kMaxRawLineBytes);
    EXPECT_EQ(last.rawLost, 10u);
    EXPECT_EQ(last.dropped, kMaxRawLineBytes + 10);
}

} // namespace
} // namespace ostrel
