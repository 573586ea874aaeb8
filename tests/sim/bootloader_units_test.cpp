// The bootloader's pieces without a line: frame checksum and assembly, image CRC, hex text, the flash.
#include "bootloader_protocol.h"
#include "flash_model.h"

#include <gtest/gtest.h>
#include <string>

namespace ostrel::sim {
namespace {

// Copies the characters of s as raw bytes, with no terminator, so ASCII payloads such as "6020"
// can be passed where frame data is expected.
std::vector<uint8_t> Bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

TEST(BootloaderFrames, CommandFramesAsTheLinkSendsThem) {
    // Each frame is STX, LEN, LEN bytes of code and data, one checksum byte, then ETX; with a lone
    // code the checksum byte equals the code, as 0x06 does here.
    EXPECT_EQ(BuildFrame(kCodeConnect), (std::vector<uint8_t>{0x02, 0x01, 0x06, 0x06, 0x03}));
    EXPECT_EQ(BuildFrame(kCodeStart), (std::vector<uint8_t>{0x02, 0x01, 0xA4, 0xA4, 0x03}));
    // LEN 0x05 counts the code and the four digit characters. The checksum 0xA5 equals
    // 0xA1^0x36^0x30^0x32^0x30 over those five bytes, with LEN itself left out.
    EXPECT_EQ(BuildFrame(kCodeErase, Bytes("6020")),
              (std::vector<uint8_t>{0x02, 0x05, 0xA1, 0x36, 0x30, 0x32, 0x30, 0xA5, 0x03}));
}

TEST(BootloaderFrames, Crc32Mpeg2CheckValue) {
    EXPECT_EQ(Crc32Mpeg2(kCrc32Init, Bytes("123456789")), 0x0376E6E7u);
    // Fed in pieces it gives the same.
    const auto a = Crc32Mpeg2(kCrc32Init, Bytes("1234"));
    // This works only because the returned value is the running register itself, with nothing
    // applied on output that a second call would have to undo.
    EXPECT_EQ(Crc32Mpeg2(a, Bytes("56789")), 0x0376E6E7u);
}

TEST(BootloaderFrames, HexTextIsUpperCaseOnly) {
    EXPECT_EQ(DecodeHexText(Bytes("00A1FF")), (std::vector<uint8_t>{0x00, 0xA1, 0xFF}));
    // Lower-case digits are refused rather than folded to upper case.
    EXPECT_FALSE(DecodeHexText(Bytes("00a1")));
    // An odd digit count is refused, not padded.
    EXPECT_FALSE(DecodeHexText(Bytes("0A1")));
    EXPECT_EQ(DecodeHexWord(Bytes("08010000")), 0x08010000u);
    // Seven digits fail rather than being zero-extended to a word.
    EXPECT_FALSE(DecodeHexWord(Bytes("0801000")));
}

// One row per byte stream. results lists only the outcomes of Push other than kNone, so bytes that
// merely advance a frame leave no entry.
struct AssemblyCase {
    const char* name;
    std::vector<uint8_t> bytes;
    std::vector<FrameAssembler::Result> results; // one per completed or dropped frame, in order
};

class FrameAssembly : public ::testing::TestWithParam<AssemblyCase> {};

TEST_P(FrameAssembly, ReportsFramesAndDrops) {
    FrameAssembler assembler;
    std::vector<FrameAssembler::Result> seen;
    for (uint8_t b : GetParam().bytes) {
        // Push takes one byte at a time and returns kNone until a frame completes or is dropped.
        const auto r = assembler.Push(b);
        if (r != FrameAssembler::Result::kNone) {
            seen.push_back(r);
        }
    }
    EXPECT_EQ(seen, GetParam().results);
}

using R = FrameAssembler::Result;
// Bytes before STX are skipped without a report. A wrong end byte (0x04) drops the frame as
// kBadEnd, and the next STX starts afresh. LEN 0 is reported as kBadChecksum, not as a frame.
INSTANTIATE_TEST_SUITE_P(
    Stream, FrameAssembly,
    ::testing::Values(AssemblyCase{"Connect", {0x02, 0x01, 0x06, 0x06, 0x03}, {R::kFrame}},
                      AssemblyCase{"NoiseBeforeStx", {0x0D, 0x41, 0x02, 0x01, 0x06, 0x06, 0x03}, {R::kFrame}},
                      AssemblyCase{"BadChecksum", {0x02, 0x01, 0x06, 0x07, 0x03}, {R::kBadChecksum}},
                      AssemblyCase{"NoEtxThenGoodFrame",
                                   {0x02, 0x01, 0x06, 0x06, 0x04, 0x02, 0x01, 0xAC, 0xAC, 0x03},
                                   {R::kBadEnd, R::kFrame}},
                      AssemblyCase{"EmptyLength", {0x02, 0x00, 0x00, 0x03}, {R::kBadChecksum}},
                      AssemblyCase{"TwoFramesBackToBack",
                                   {0x02, 0x01, 0x06, 0x06, 0x03, 0x02, 0x01, 0xA4, 0xA4, 0x03},
                                   {R::kFrame, R::kFrame}}),
    [](const auto& row) { return std::string(row.param.name); });

// Erase(count, first) clears count units starting at unit index first; from and to bound the bytes
// that must read 0xFF afterwards.
struct EraseCase {
    const char* name;
    Cpu cpu;
    unsigned count;
    unsigned first;
    uint32_t from; // first byte erased
    uint32_t to;   // first byte after
};

class FlashErase : public ::testing::TestWithParam<EraseCase> {};

TEST_P(FlashErase, ErasesExactlyItsUnitsAndNothingElse) {
    const EraseCase& c = GetParam();
    FlashModel flash(c.cpu);
    const std::vector<uint8_t> zeros(flash.Size(), 0x00);
    // Filling the part with 0x00 first makes erased bytes, which read 0xFF, stand out from
    // untouched ones.
    flash.Preload(kFlashBase, zeros);
    ASSERT_TRUE(flash.Erase(c.count, c.first));
    // Needs from to lie above kFlashBase, which holds for each row.
    EXPECT_EQ(flash.Read(c.from - 1, 1)[0], 0x00) << "byte before the erased units";
    EXPECT_EQ(flash.Read(c.from, 1)[0], 0xFF);
    EXPECT_EQ(flash.Read(c.to - 1, 1)[0], 0xFF);
    // Skipped when the erase runs to the end of the part, where no byte follows.
    if (c.to < kFlashBase + flash.Size()) {
        EXPECT_EQ(flash.Read(c.to, 1)[0], 0x00) << "byte after the erased units";
    }
    EXPECT_GT(flash.EraseTimeMs(c.count, c.first), 0u);
}

// The L452 rows fit 0x800-byte units: unit 0x20 starts at 0x08000000 + 0x20*0x800 = 0x08010000,
// and 0x60 units add 0x30000, ending at 0x08040000. The F401 units differ in size: unit 1 spans
// 0x4000 bytes, while units 4 to 7 together span 0x70000.
INSTANTIATE_TEST_SUITE_P(
    Units, FlashErase,
    ::testing::Values(EraseCase{"F401Application", Cpu::Stm32F401, 4, 4, 0x08010000, 0x08080000},
                      EraseCase{"F401Bootloader", Cpu::Stm32F401, 1, 1, 0x08004000, 0x08008000},
                      EraseCase{"L452Application", Cpu::Stm32L452, 0x60, 0x20, 0x08010000, 0x08040000},
                      EraseCase{"L452Bootloader", Cpu::Stm32L452, 8, 1, 0x08000800, 0x08004800}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(FlashProgram, NeedsAnEraseAndCannotSetBits) {
    FlashModel flash(Cpu::Stm32L452);
    const std::vector<uint8_t> data{0x12, 0x34};
    // A fresh model is not erased, so programming before any Erase fails with kNeedsErase.
    EXPECT_EQ(flash.Program(0x08010000, data), FlashModel::WriteResult::kNeedsErase);
    // Unit 0x20 is the page at 0x08010000.
    ASSERT_TRUE(flash.Erase(1, 0x20));
    EXPECT_EQ(flash.Program(0x08010000, data), FlashModel::WriteResult::kOk);
    // 0xFF over programmed bytes changes nothing; bits that would have to go back to 1 are refused.
    EXPECT_EQ(flash.Program(0x08010000, std::vector<uint8_t>{0xFF, 0xFF}), FlashModel::WriteResult::kOk);
    // Going from 0x12 to 0x13 would set bit 0, which only an erase can do, so the result is
    // kNotErased and the stored bytes stay 0x12 0x34.
    EXPECT_EQ(flash.Program(0x08010000, std::vector<uint8_t>{0x13}), FlashModel::WriteResult::kNotErased);
    EXPECT_EQ(flash.Read(0x08010000, 2), data);
    // A write running into the next, unerased page is refused whole.
    EXPECT_EQ(flash.Program(0x080107FF, std::vector<uint8_t>{0x00, 0x00}),
              FlashModel::WriteResult::kNeedsErase);
    // 0x080107FF is the last byte of the erased page, and the second byte falls at 0x08010800. The
    // write is refused whole, so even the first byte keeps its erased 0xFF.
    EXPECT_EQ(flash.Read(0x080107FF, 1)[0], 0xFF);
}

TEST(FlashProgram, OutsideThePartIsRefused) {
    FlashModel flash(Cpu::Stm32F401);
    // Units 0 to 7 cover the whole part, so the refusals below come from range checks and not from
    // unerased flash.
    ASSERT_TRUE(flash.Erase(8, 0));
    EXPECT_EQ(flash.Program(0x07FFFFFF, std::vector<uint8_t>{0}), FlashModel::WriteResult::kOutside);
    // The write starts inside the part, but its second byte lands on 0x08080000, one past the end.
    EXPECT_EQ(flash.Program(0x0807FFFF, std::vector<uint8_t>{0, 0}), FlashModel::WriteResult::kOutside);
    EXPECT_EQ(flash.Program(0xFFFFFFFF, std::vector<uint8_t>{0}), FlashModel::WriteResult::kOutside);
    EXPECT_FALSE(flash.Erase(1, 8));
    // A zero count is refused rather than treated as doing nothing.
    EXPECT_FALSE(flash.Erase(0, 0));
    // The range ends one byte past the part.
    EXPECT_FALSE(flash.Crc(0x08000000, 0x08080001));
}

} // namespace
} // namespace ostrel::sim
