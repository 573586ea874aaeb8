// The HEX parser and the image CRC: tables of small files, each showing one rule of the image layout.
#include "support/hex_text.h"
#include "update/crc32.h"
#include "update/hex_image.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace ostrel {
namespace {

using Bytes = std::vector<uint8_t>;

using test::HexRecord;

// Builds a type 0 data record whose 16-bit offset is added to the upper half set by the last Upper
// record, so Upper(0x0801) followed by Data(0x0100, ...) lands at 0x08010100.
std::string Data(uint16_t offset, const Bytes& data) {
    return HexRecord(0, offset, data);
}
// Type 4 extended linear address record: the high half goes in as two bytes, most significant
// first, e.g. 0x0801 becomes 08 01.
std::string Upper(uint16_t high) {
    return HexRecord(4, 0, {static_cast<uint8_t>(high >> 8), static_cast<uint8_t>(high)});
}
// Type 01 end-of-file record; the parser ignores all text after it and reports Incomplete when it
// never comes.
const std::string kEof = ":00000001FF\n";

// Consecutive values from first, wrapping at 256: Fill(4, 9) gives 9 10 11 12 and Fill(255, 0)
// gives 0 to 254.
Bytes Fill(size_t n, uint8_t first) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) {
        b[i] = static_cast<uint8_t>(first + i);
    }
    return b;
}
// a is taken by value, so the caller's vector is left as it was.
Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Bit by bit, as the bootloader computes it, to check the table-driven form.
uint32_t ReferenceCrc(const Bytes& bytes) {
    // Starts from all ones, feeds bytes most significant bit first, and applies no final XOR, so
    // the result can be compared directly with the parser's crc field.
    uint32_t crc = 0xFFFFFFFFu;
    for (uint8_t b : bytes) {
        // Each byte enters at the top eight bits because the register shifts left.
        crc ^= static_cast<uint32_t>(b) << 24;
        for (int i = 0; i < 8; ++i) {
            // When the bit shifted out is set, the polynomial is folded back in.
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
        }
    }
    return crc;
}

// The 16 bytes A0 to AF at the start address (0x08010000 for the application, 0x08000000 in
// bootloader mode); the parser holds this block back and emits it just before the trailer.
const Bytes kStart = Fill(16, 0xA0);

// One table row: input text, mode and target, the expected result and, for Complete, the expected
// blocks and the bytes the CRC covers.
struct ParseCase {
    const char* name;
    std::string text;
    bool bootloader;
    TargetProcessor target;
    HexParseResult result;
    // Listed in the order the parser emits them; the last entry is the trailer.
    std::vector<std::pair<uint32_t, int>> blocks; // address, length (Complete only)
    Bytes crcInput;                               // bytes the image CRC covers (Complete only)
};

// Blocks keep file order except the start block, which moves to just before the trailer, while the
// CRC covers data in file order including 0xFF padding. In KeepsFileOrderWhenAddressGoesBack, for
// example, the CRC runs over Fill(16, 1), Fill(16, 2), kStart even though the addresses decrease.
std::vector<ParseCase> Cases() {
    // The trailer is 4 bytes at 0x0807FFFC for the F401, 8 bytes at 0x0803FFF8 for the L452, and 4
    // bytes at 0x08003FFC in bootloader mode.
    const auto F401 = TargetProcessor::Stm32F401;
    const auto L452 = TargetProcessor::Stm32L452;
    // An 8-byte payload, 1 to 8, used wherever a short record is needed.
    const Bytes eight = Fill(8, 1);
    // The fill the parser adds after an 8-byte record to make it 16 bytes, except at the L452
    // limit 0x0803FFF0, where the block stays 8 long.
    const Bytes pad8(8, 0xFF);
    // The rows fix these expectations: a 255-byte record splits into 121 + 121 + 13 at offsets
    // 0x1000, 0x1079 and 0x10F2; a start record of 8 or 32 bytes is a FormatError; and a 4-byte
    // record at 0x3FEC in bootloader mode pads to 16 and ends just below the trailer.
    return {
        {"PadsShortRecordTo16AndCountsPaddingInCrc",
         Upper(0x0801) + Data(0x0100, eight) + Data(0x0000, kStart) + kEof,
         false,
         F401,
         HexParseResult::Complete,
         {{0x08010100, 16}, {0x08010000, 16}, {0x0807FFFC, 4}},
         Cat(Cat(eight, pad8), kStart)},
        {"KeepsShortRecordAtL452PaddingLimit",
         Upper(0x0801) + Data(0x0000, kStart) + Upper(0x0803) + Data(0xFFF0, eight) + kEof,
         false,
         L452,
         HexParseResult::Complete,
         {{0x0803FFF0, 8}, {0x08010000, 16}, {0x0803FFF8, 8}},
         Cat(kStart, eight)},
        {"AcceptsUpperBoundInclusive",
         Upper(0x0801) + Data(0, kStart) + Upper(0x0808) + Data(0x0000, Fill(16, 0)) + kEof,
         false,
         F401,
         HexParseResult::Complete,
         {{0x08080000, 16}, {0x08010000, 16}, {0x0807FFFC, 4}},
         Cat(kStart, Fill(16, 0))},
        {"RefusesAboveUpperBound",
         Upper(0x0808) + Data(0x0010, Fill(16, 0)) + kEof,
         false,
         F401,
         HexParseResult::OutOfRange,
         {},
         {}},
        {"RefusesBelowStartAddress",
         Upper(0x0800) + Data(0xFFF0, Fill(16, 0)) + kEof,
         false,
         F401,
         HexParseResult::OutOfRange,
         {},
         {}},
        {"BootloaderModeAcceptsTheBlockBelowTheTrailer",
         Upper(0x0800) + Data(0, kStart) + Data(0x3FEC, Fill(4, 9)) + kEof,
         true,
         F401,
         HexParseResult::Complete,
         {{0x08003FEC, 16}, {0x08000000, 16}, {0x08003FFC, 4}},
         Cat(kStart, Cat(Fill(4, 9), Bytes(12, 0xFF)))},
        {"BootloaderModeRefusesApplicationArea",
         Upper(0x0800) + Data(0, kStart) + Data(0x4000, eight) + kEof,
         true,
         L452,
         HexParseResult::OutOfRange,
         {},
         {}},
        {"RefusesLongRecordAtStartAddress",
         Upper(0x0801) + Data(0, Fill(32, 0)) + kEof,
         false,
         F401,
         HexParseResult::FormatError,
         {},
         {}},
        {"RefusesShortRecordAtStartAddress",
         Upper(0x0801) + Data(0, eight) + kEof,
         false,
         F401,
         HexParseResult::FormatError,
         {},
         {}},
        {"IgnoresTextAfterEndOfFile",
         Upper(0x0801) + Data(0, kStart) + kEof + Data(0x0200, eight) + ":zz garbage\n",
         false,
         F401,
         HexParseResult::Complete,
         {{0x08010000, 16}, {0x0807FFFC, 4}},
         kStart},
        {"AdjacentBlocksAroundTheHeldBackBlockPass",
         Upper(0x0801) + Data(0x0010, eight) + Data(0, kStart) + Data(0x0020, Fill(16, 3)) + kEof,
         false,
         F401,
         HexParseResult::Complete,
         {{0x08010010, 16}, {0x08010020, 16}, {0x08010000, 16}, {0x0807FFFC, 4}},
         Cat(Cat(Cat(eight, pad8), kStart), Fill(16, 3))},
        {"RecordWithoutDataBecomesPaddedBlock",
         Upper(0x0801) + Data(0, kStart) + Data(0x0040, {}) + kEof,
         false,
         F401,
         HexParseResult::Complete,
         {{0x08010040, 16}, {0x08010000, 16}, {0x0807FFFC, 4}},
         Cat(kStart, Bytes(16, 0xFF))},
        {"KeepsFileOrderWhenAddressGoesBack",
         Upper(0x0801) + Data(0x0200, Fill(16, 1)) + Data(0x0100, Fill(16, 2)) + Data(0, kStart) + kEof,
         false,
         F401,
         HexParseResult::Complete,
         {{0x08010200, 16}, {0x08010100, 16}, {0x08010000, 16}, {0x0807FFFC, 4}},
         Cat(Cat(Fill(16, 1), Fill(16, 2)), kStart)},
        {"CutsLongRecordIntoFrameSizedBlocks",
         Upper(0x0801) + Data(0, kStart) + Data(0x1000, Fill(255, 0)) + kEof,
         false,
         F401,
         HexParseResult::Complete,
         {{0x08011000, 121}, {0x08011079, 121}, {0x080110F2, 13}, {0x08010000, 16}, {0x0807FFFC, 4}},
         Cat(kStart, Fill(255, 0))},
        {"IgnoresStartLinearAddressRecord",
         Upper(0x0801) + HexRecord(5, 0, {0x08, 0x01, 0x02, 0x03}) + Data(0, kStart) + kEof,
         false,
         F401,
         HexParseResult::Complete,
         {{0x08010000, 16}, {0x0807FFFC, 4}},
         kStart},
        {"RefusesLowerCaseDigits",
         ":020000040801f1\n" + Data(0, kStart) + kEof,
         false,
         F401,
         HexParseResult::FormatError,
         {},
         {}},
        {"RefusesBadChecksum",
         Upper(0x0801) + ":10000000" + std::string(32, '0') + "00\n" + kEof,
         false,
         F401,
         HexParseResult::FormatError,
         {},
         {}},
        {"RefusesTruncatedRecord",
         Upper(0x0801) + ":1000000000\n",
         false,
         F401,
         HexParseResult::FormatError,
         {},
         {}},
        {"RefusesTextWithoutRecords", "hello\n", false, F401, HexParseResult::FormatError, {}, {}},
        {"RefusesMissingEndOfFile",
         Upper(0x0801) + Data(0, kStart),
         false,
         F401,
         HexParseResult::Incomplete,
         {},
         {}},
        {"RefusesImageWithoutStartRecord",
         Upper(0x0801) + Data(0x0100, Fill(16, 0)) + kEof,
         false,
         F401,
         HexParseResult::NoStartRecord,
         {},
         {}},
    };
}

class HexParseTest : public testing::TestWithParam<ParseCase> {};

// For a Complete row, also checks that the parser's table-driven CRC equals the bitwise reference
// and that the trailer and the held-back block hold what they should.
TEST_P(HexParseTest, GivesResultBlocksAndCrc) {
    const ParseCase& c = GetParam();
    const HexImage image = ParseHexImage(c.text, c.bootloader, c.target);
    // On a mismatch, the parser's own text for the result it actually gave is printed.
    ASSERT_EQ(image.result, c.result) << HexParseResultText(image.result);
    if (c.result != HexParseResult::Complete) {
        return;
    }
    ASSERT_EQ(image.blocks.size(), c.blocks.size());
    for (size_t i = 0; i < c.blocks.size(); ++i) {
        EXPECT_EQ(image.blocks[i].address, c.blocks[i].first) << "block " << i;
        EXPECT_EQ(image.blocks[i].length, c.blocks[i].second) << "block " << i;
    }
    const uint32_t crc = ReferenceCrc(c.crcInput);
    EXPECT_EQ(image.crc, crc);
    // The trailer carries the CRC, most significant byte first, after zero bytes on the STM32L452.
    const ImageBlock& trailer = image.blocks.back();
    // The CRC takes the last four bytes, so at is 0 for a 4-byte trailer and 4 for the 8-byte L452
    // trailer, whose first four bytes must be zero.
    const size_t at = trailer.length - 4u;
    for (size_t i = 0; i < at; ++i) {
        EXPECT_EQ(trailer.data[i], 0);
    }
    // Only the outer bytes are checked; together they pin the byte order as most significant
    // first.
    EXPECT_EQ(trailer.data[at], crc >> 24);
    EXPECT_EQ(trailer.data[at + 3], crc & 0xFF);
    // The held-back block is written just before the trailer.
    const ImageBlock& held = image.blocks[image.blocks.size() - 2];
    // Compares the first 16 bytes with kStart; the held-back block is never shorter than that in
    // these rows.
    EXPECT_TRUE(std::equal(kStart.begin(), kStart.end(), held.data.begin()));
}

// Each instance is named after its row, so a failure names the rule that broke.
INSTANTIATE_TEST_SUITE_P(Hex, HexParseTest, testing::ValuesIn(Cases()),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(HexParse, PaddedBytesAreFfAndReportLineOfFailure) {
    const std::string text = Upper(0x0801) + Data(0x0100, Fill(8, 1)) + Data(0, kStart) + kEof;
    const HexImage image = ParseHexImage(text, false, TargetProcessor::Stm32F401);
    ASSERT_EQ(image.result, HexParseResult::Complete);
    // data[7] is the last byte of Fill(8, 1); bytes 8 to 15 are the padding.
    EXPECT_EQ(image.blocks[0].data[7], 8);
    EXPECT_EQ(image.blocks[0].data[8], 0xFF);
    EXPECT_EQ(image.blocks[0].data[15], 0xFF);

    const HexImage bad =
        ParseHexImage(Upper(0x0801) + Data(0, kStart) + Upper(0x0900) + Data(0, Fill(4, 0)) + kEof, false,
                      TargetProcessor::Stm32F401);
    EXPECT_EQ(bad.result, HexParseResult::OutOfRange);
    EXPECT_EQ(bad.line, 4u);
}

// Flash is written once after the erase: a second write of a byte would fail the reader's verification
// after it has been erased, so the image is refused at the record that writes a byte again.
struct OverlapCase {
    const char* name;
    std::string text;
    bool bootloader;
    size_t line;
};

class HexOverlap : public testing::TestWithParam<OverlapCase> {};

TEST_P(HexOverlap, IsRefusedWithTheLineOfTheSecondWrite) {
    const HexImage image = ParseHexImage(GetParam().text, GetParam().bootloader, TargetProcessor::Stm32F401);
    EXPECT_EQ(image.result, HexParseResult::Overlap) << HexParseResultText(image.result);
    EXPECT_EQ(image.line, GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(
    Hex, HexOverlap,
    testing::Values(
        OverlapCase{"SameRecordTwice",
                    Upper(0x0801) + Data(0, kStart) + Data(0x100, Fill(16, 1)) + Data(0x100, Fill(16, 1)) +
                        kEof,
                    false, 4},
        OverlapCase{"PartialOverlap",
                    Upper(0x0801) + Data(0, kStart) + Data(0x100, Fill(16, 1)) + Data(0x108, Fill(16, 2)) +
                        kEof,
                    false, 4},
        OverlapCase{"PaddingOfAShortRecordMeetsTheNext",
                    Upper(0x0801) + Data(0, kStart) + Data(0x100, Fill(8, 1)) + Data(0x108, Fill(8, 2)) +
                        kEof,
                    false, 4},
        OverlapCase{"StartRecordTwice", Upper(0x0801) + Data(0, kStart) + Data(0, kStart) + kEof, false, 3},
        OverlapCase{"RecordInsideTheHeldBackBlock",
                    Upper(0x0801) + Data(0x0008, Fill(16, 1)) + Data(0, kStart) + kEof, false, 3},
        OverlapCase{"LongRecordOverAnEarlierBlock",
                    Upper(0x0801) + Data(0, kStart) + Data(0x180, Fill(16, 1)) + Data(0x100, Fill(255, 2)) +
                        kEof,
                    false, 4},
        OverlapCase{"RecordOverTheTrailer",
                    Upper(0x0801) + Data(0, kStart) + Upper(0x0807) + Data(0xFFF0, Fill(16, 1)) + kEof, false,
                    4},
        OverlapCase{"BootloaderRecordOnTheTrailer",
                    Upper(0x0800) + Data(0, kStart) + Data(0x3FFC, Fill(4, 9)) + kEof, true, 3}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(HexParse, AddressRecordsWithACountOtherThanTwoAreRefusedAtTheirLine) {
    // Both the segment (2) and the linear (4) address record need exactly two data bytes; three
    // bytes are refused on the record's own line.
    for (uint8_t type : {uint8_t{2}, uint8_t{4}}) {
        const std::string text =
            Upper(0x0801) + Data(0, kStart) + HexRecord(type, 0, {0x08, 0x01, 0x00}) + kEof;
        const HexImage image = ParseHexImage(text, false, TargetProcessor::Stm32F401);
        EXPECT_EQ(image.result, HexParseResult::FormatError) << "type " << int{type};
        EXPECT_EQ(image.line, 3u) << "type " << int{type};
    }
}

TEST(HexParse, RefusesMoreDataBlocksThanTheTableHolds) {
    std::string text = Upper(0x0801) + Data(0, kStart);
    // 39 999 empty records above the padding limit each make one block.
    text += Upper(0x0807);
    // Each copy writes no bytes at one address, so only the block count grows.
    const std::string empty = Data(0xFFFE, {});
    // One record more than kMaxDataBlocks.
    for (size_t i = 0; i < kMaxDataBlocks + 1; ++i) {
        text += empty;
    }
    text += kEof;
    EXPECT_EQ(ParseHexImage(text, false, TargetProcessor::Stm32F401).result, HexParseResult::TooManyBlocks);
}

TEST(Crc32, MatchesCatalogueCheckValueAndReference) {
    const std::string digits = "123456789";
    // The check value for the nine ASCII digits under these CRC parameters.
    EXPECT_EQ(Crc32Update(kCrc32Init, reinterpret_cast<const uint8_t*>(digits.data()), digits.size()),
              0x0376E6E7u);
    const Bytes some = Fill(300, 7);
    // Feeding in pieces gives the same value as feeding at once.
    uint32_t crc = Crc32Update(kCrc32Init, some.data(), 100);
    crc = Crc32Update(crc, some.data() + 100, 200);
    EXPECT_EQ(crc, ReferenceCrc(some));
}

TEST(HexParse, ObjcopyOutputParsesToTheSameBytes) {
    // Skipped rather than failed where the tool is absent.
    if (std::system("objcopy --version > /dev/null 2>&1") != 0) {
        GTEST_SKIP() << "objcopy is not installed";
    }
    // The process id keeps concurrent runs from sharing a directory.
    const auto dir = std::filesystem::temp_directory_path() / ("ostrel_hex_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto bin = dir / "image.bin";
    const auto hex = dir / "image.hex";
    // 4100 is 256 records of 16 bytes plus a 4-byte tail, so the last record is short and is
    // padded with 12 0xFF bytes. The fixed seed makes the bytes the same on every run.
    Bytes image(4100);
    std::mt19937 random(42);
    for (auto& b : image) {
        b = static_cast<uint8_t>(random());
    }
    std::ofstream(bin, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    const std::string command =
        "objcopy -I binary -O ihex --change-addresses 0x08010000 " + bin.string() + " " + hex.string();
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::stringstream text;
    text << std::ifstream(hex).rdbuf();
    // The text has already been read into memory, so the files can go before parsing.
    std::filesystem::remove_all(dir);

    const HexImage parsed = ParseHexImage(text.str(), false, TargetProcessor::Stm32F401);
    ASSERT_EQ(parsed.result, HexParseResult::Complete);
    std::map<uint32_t, uint8_t> flash;
    // i + 1 stops before the trailer; keying by address makes the block order irrelevant.
    for (size_t i = 0; i + 1 < parsed.blocks.size(); ++i) {
        for (size_t k = 0; k < parsed.blocks[i].length; ++k) {
            flash[parsed.blocks[i].address + static_cast<uint32_t>(k)] = parsed.blocks[i].data[k];
        }
    }
    for (size_t i = 0; i < image.size(); ++i) {
        ASSERT_EQ(flash[0x08010000u + static_cast<uint32_t>(i)], image[i]) << "offset " << i;
    }
    // The start record comes first in the file; the last record is short and its padding counts.
    EXPECT_EQ(parsed.crc, ReferenceCrc(Cat(image, Bytes(12, 0xFF))));
}

TEST(HexParse, CountsLinesAtCrLfLfAndLoneCr) {
    // The third record is broken (checksum); the same text with each kind of line end.
    const std::string records[] = {":020000040801F1", ":10000000000102030405060708090A0B0C0D0E0F78",
                                   ":10001000000102030405060708090A0B0C0D0E0F00", ":00000001FF"};
    for (const std::string end : {"\n", "\r\n", "\r"}) {
        std::string text;
        for (const auto& r : records) {
            text += r + end;
        }
        const HexImage image = ParseHexImage(text, false, TargetProcessor::Stm32F401);
        EXPECT_EQ(image.result, HexParseResult::FormatError);
        EXPECT_EQ(image.line, 3u) << "line end " << (end == "\r" ? "CR" : end == "\n" ? "LF" : "CR LF");
    }
    // A good image parses to the same CRC whatever its line ends.
    const std::string good = test::HexImageText(3, 5, 1);
    std::string crOnly = good;
    // Turns every LF into a lone CR; the parser must still split the text into the same records.
    std::replace(crOnly.begin(), crOnly.end(), '\n', '\r');
    const HexImage a = ParseHexImage(good, false, TargetProcessor::Stm32F401);
    const HexImage b = ParseHexImage(crOnly, false, TargetProcessor::Stm32F401);
    ASSERT_EQ(a.result, HexParseResult::Complete);
    ASSERT_EQ(b.result, HexParseResult::Complete);
    EXPECT_EQ(a.crc, b.crc);
    EXPECT_EQ(a.blocks.size(), b.blocks.size());
}

} // namespace
} // namespace ostrel
