/*
 * Pins down the tag data helpers against fixed rows. It covers the 16-bit Kermit CRC, how
 * TagBlocks cuts the data into four four-byte words plus a CRC word, the per-kind `WD` write
 * commands and `ALGO` commands, acknowledgement and transponder-mask reply parsing, the result
 * messages, and character counting. The rows chain together: "TAG-0001" padded with blanks to
 * sixteen bytes has CRC 0x5C82. That same value reappears as the fifth block in TagBlocks, and as
 * the last `WD` word for every tag kind.
 */
#include "reader/tag_data.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

// One CRC row: the input bytes and the CRC expected over them; name becomes the test name suffix.
struct CrcCase {
    const char* name;
    std::string bytes;
    uint16_t crc;
};

class Crc16KermitTest : public testing::TestWithParam<CrcCase> {};

TEST_P(Crc16KermitTest, MatchesCatalogueValue) {
    const auto& c = GetParam();
    // The CRC takes bytes, so the string's chars are viewed as uint8_t without copying.
    const auto* data = reinterpret_cast<const uint8_t*>(c.bytes.data());
    EXPECT_EQ(Crc16Kermit({data, c.bytes.size()}), c.crc);
}

// "123456789" is the standard check string for this CRC; the empty row shows nothing fed in leaves
// 0.
INSTANTIATE_TEST_SUITE_P(Values, Crc16KermitTest,
                         testing::Values(CrcCase{"CheckString", "123456789", 0x2189},
                                         CrcCase{"SixteenBlanks", std::string(16, ' '), 0x3AAA},
                                         CrcCase{"TagDataPadded", "TAG-0001        ", 0x5C82},
                                         CrcCase{"SixteenLetters", "ABCDEFGHIJKLMNOP", 0x276D},
                                         CrcCase{"Nothing", "", 0x0000}),
                         [](const auto& row) { return std::string(row.param.name); });

struct BlockCase {
    const char* name;
    std::string data;
    // Four data words in hex, then the CRC word: its four hex digits followed by "0000".
    std::array<std::string, 5> blocks;
};

class TagBlocksTest : public testing::TestWithParam<BlockCase> {};

TEST_P(TagBlocksTest, CutsImageIntoFourBlocksAndCrc) {
    EXPECT_EQ(TagBlocks(GetParam().data), GetParam().blocks);
}

// Data is taken one low byte per character and padded with blanks (0x20) to sixteen bytes, or cut
// at sixteen. The CRC is then computed over those sixteen bytes. So "" gives four blank words and
// 3AAA, and the seventeenth letter Q leaves the result equal to the sixteen-letter row.
INSTANTIATE_TEST_SUITE_P(
    Data, TagBlocksTest,
    testing::Values(
        BlockCase{"Empty", "", {"20202020", "20202020", "20202020", "20202020", "3AAA0000"}},
        BlockCase{"Tag0001", "TAG-0001", {"5441472D", "30303031", "20202020", "20202020", "5C820000"}},
        BlockCase{"FullSixteenNotPadded",
                  "ABCDEFGHIJKLMNOP",
                  {"41424344", "45464748", "494A4B4C", "4D4E4F50", "276D0000"}},
        // A character beyond ASCII contributes its low byte, as a single byte.
        BlockCase{
            "LatinSmallEAcute", "\xC3\xA9", {"E9202020", "20202020", "20202020", "20202020", "56690000"}},
        BlockCase{"LongerThanSixteenIsCut",
                  "ABCDEFGHIJKLMNOPQ",
                  {"41424344", "45464748", "494A4B4C", "4D4E4F50", "276D0000"}}),
    [](const auto& row) { return std::string(row.param.name); });

struct WriteCase {
    const char* name;
    TagKind kind;
    // Exact command strings expected, each ending in CR; empty for a kind that writes nothing.
    std::vector<std::string> commands;
};

class TagWriteCommandsTest : public testing::TestWithParam<WriteCase> {};

TEST_P(TagWriteCommandsTest, WritesTheKindsWords) {
    EXPECT_EQ(TagWriteCommands(GetParam().kind, "TAG-0001"), GetParam().commands);
}

// The five words go to consecutive blocks from a per-kind start: 9 for Em4305, 10 for Em4115, 8
// for HitagS. TagKind::None yields no commands at all.
INSTANTIATE_TEST_SUITE_P(Kinds, TagWriteCommandsTest,
                         testing::Values(WriteCase{"Em4305",
                                                   TagKind::Em4305,
                                                   {"WD 9 5441472D\r", "WD 10 30303031\r", "WD 11 20202020\r",
                                                    "WD 12 20202020\r", "WD 13 5C820000\r"}},
                                         WriteCase{"Em4115",
                                                   TagKind::Em4115,
                                                   {"WD 10 5441472D\r", "WD 11 30303031\r",
                                                    "WD 12 20202020\r", "WD 13 20202020\r",
                                                    "WD 14 5C820000\r"}},
                                         WriteCase{"HitagS",
                                                   TagKind::HitagS,
                                                   {"WD 8 5441472D\r", "WD 9 30303031\r", "WD 10 20202020\r",
                                                    "WD 11 20202020\r", "WD 12 5C820000\r"}},
                                         WriteCase{"NoneWritesNothing", TagKind::None, {}}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(TagDataTest, AlgorithmPerKind) {
    EXPECT_STREQ(TagKindRow(TagKind::Em4305).algorithmCommand, "ALGO 14\r");
    EXPECT_STREQ(TagKindRow(TagKind::Em4115).algorithmCommand, "ALGO 34\r");
    EXPECT_STREQ(TagKindRow(TagKind::HitagS).algorithmCommand, "ALGO 6\r");
    // None shares the Em4305 algorithm command rather than having none.
    EXPECT_STREQ(TagKindRow(TagKind::None).algorithmCommand, "ALGO 14\r");
}

// A reply counts as acknowledged only with upper-case ACK present and no NACK anywhere in it;
// lower case and an empty reply do not.
TEST(TagDataTest, NackIsNotAnAcknowledgement) {
    EXPECT_TRUE(IsWriteAcknowledged("ACK\r\n"));
    EXPECT_TRUE(IsWriteAcknowledged("WD ACK 9\r\n"));
    EXPECT_FALSE(IsWriteAcknowledged("NACK\r\n"));
    EXPECT_FALSE(IsWriteAcknowledged("ACK NACK\r\n"));
    EXPECT_FALSE(IsWriteAcknowledged("ack\r\n"));
    EXPECT_FALSE(IsWriteAcknowledged(""));
}

// A mask is exactly four hex digits in either case, ending the line with CR alone or CR LF. Three
// or five digits, a non-hex digit, or trailing text give nullopt.
TEST(TagDataTest, OnlyFourHexDigitsAreAMaskToRestore) {
    EXPECT_EQ(TransponderTypesFromReply("0409\r\n"), "0409");
    EXPECT_EQ(TransponderTypesFromReply("0409\r"), "0409"); // display paused: no LF
    EXPECT_EQ(TransponderTypesFromReply("00aF\r\n"), "00aF");
    for (const char* bad : {"", "\r\n", "409\r\n", "04090\r\n", "04G9\r\n", "#ERR\r\n", "0409 ACK\r\n"}) {
        EXPECT_EQ(TransponderTypesFromReply(bad), std::nullopt) << bad;
    }
    // The accepted mask is written back verbatim after TRT.
    EXPECT_EQ(RestoreTransponderTypesCommand("0409"), "TRT 0409\r");
}

// Data is quoted as typed, even when empty; None gives one fixed text whatever the success flag.
TEST(TagDataTest, ResultMessagesQuoteTheDataAsTyped) {
    EXPECT_EQ(TagResultMessage(TagKind::Em4305, true, "TAG-0001"),
              "data \"TAG-0001\"\r\nsuccessfully programmed on an EM 4305 ISO transponder");
    EXPECT_EQ(TagResultMessage(TagKind::Em4115, true, ""),
              "data \"\"\r\nsuccessfully programmed on an EM 4115 ISO Temp transponder");
    EXPECT_EQ(TagResultMessage(TagKind::HitagS, true, "x"),
              "data \"x\"\r\nsuccessfully programmed on an HITAG S ISO transponder");
    EXPECT_EQ(TagResultMessage(TagKind::Em4305, false, "A"),
              "programming data \"A\"\r\non an EM 4305 ISO transponder failed");
    EXPECT_EQ(TagResultMessage(TagKind::Em4115, false, "A"),
              "programming data \"A\"\r\non an EM 4115 ISO Temp transponder failed");
    EXPECT_EQ(TagResultMessage(TagKind::HitagS, false, "A"),
              "programming data \"A\"\r\non an HITAG S ISO transponder failed");
    EXPECT_EQ(TagResultMessage(TagKind::None, false, "A"), "unknown or no transponder");
}

// CharacterCount counts UTF-8 sequences, not bytes. LowBytes keeps the low byte of each code
// point, so the euro sign U+20AC becomes 0xAC; invalid bytes pass through unchanged.
TEST(TagDataTest, CharactersAreCountedNotBytes) {
    EXPECT_EQ(CharacterCount("TAG-0001"), 8u);
    EXPECT_EQ(CharacterCount("\xC3\xA9\xE2\x82\xAC"), 2u); // e-acute and the euro sign
    EXPECT_EQ(LowBytes("\xE2\x82\xAC"), "\xAC");
    EXPECT_EQ(LowBytes("\xFF\xC3"), "\xFF\xC3"); // broken sequences stand for themselves
}

} // namespace
} // namespace ostrel
