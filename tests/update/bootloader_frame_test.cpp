// Frames as the bootloader must see them, and reply recognition over a byte stream in pieces.
#include "update/bootloader_frame.h"
#include "update/bootloader_reply.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace ostrel {
namespace {

using Bytes = std::vector<uint8_t>;

// A block of 16 bytes, 0x00 to 0x0F, at 0x08010100. The rest of the data array is filled with 0xFF
// first, so any byte a frame took from past the length would show up in the expected bytes.
ImageBlock Block16() {
    ImageBlock block;
    block.address = 0x08010100;
    block.length = 16;
    block.data.fill(0xFF);
    for (uint8_t i = 0; i < 16; ++i) {
        block.data[i] = i;
    }
    return block;
}

// A one-byte command frame is start 0x02, length 1, the command, a checksum equal to the command
// (the XOR of that single byte) and end 0x03. The erase frame carries four payload bytes built
// from the L452 layout, and its checksum works out as 0xA1^0x36^0x30^0x32^0x30 = 0xA5.
TEST(BootloaderFrame, FixedCommandsAndErase) {
    EXPECT_EQ(BuildCommandFrame(kCmdConnect), (Bytes{0x02, 0x01, 0x06, 0x06, 0x03}));
    EXPECT_EQ(BuildCommandFrame(kCmdStart), (Bytes{0x02, 0x01, 0xA4, 0xA4, 0x03}));
    EXPECT_EQ(BuildCommandFrame(kCmdIdentify), (Bytes{0x02, 0x01, 0xAC, 0xAC, 0x03}));
    const FlashLayout& l452 = GetFlashLayout(false, TargetProcessor::Stm32L452);
    EXPECT_EQ(BuildEraseFrame(l452.eraseCount, l452.eraseFirst),
              (Bytes{0x02, 0x05, 0xA1, 0x36, 0x30, 0x32, 0x30, 0xA5, 0x03}));
}

// The text frame is 45 bytes: start, length, command, 40 hex characters (8 for the address and 2
// for each of the 16 data bytes), checksum and end. Its length byte, 41, counts the command plus
// those 40 characters.
TEST(BootloaderFrame, WriteTextAndBinaryCarryTheBlock) {
    const Frame text = BuildWriteTextFrame(Block16());
    ASSERT_EQ(text.size(), 45u);
    EXPECT_EQ(text[1], 41);
    EXPECT_EQ(text[2], kCmdWriteText);
    // The address comes first, then the data in upper-case hex. Only the first length bytes are
    // encoded, so none of the 0xFF filler appears.
    EXPECT_EQ(std::string(text.begin() + 3, text.begin() + 43), "08010100000102030405060708090A0B0C0D0E0F");
    // XOR over the command, payload and checksum (indices 2 to 43) is zero only when the checksum
    // byte is the XOR of the command and payload.
    EXPECT_EQ(XorChecksum(text.data() + 2, 42), 0);
    EXPECT_EQ(text.back(), kFrameEnd);

    const Frame binary = BuildWriteBinaryFrame(Block16());
    // 25 = 2 framing bytes at the front, command, 4 address bytes, 16 raw data bytes, checksum and
    // end. The length byte, 21, is the command plus 4 plus 16.
    ASSERT_EQ(binary.size(), 25u);
    EXPECT_EQ(binary[1], 21);
    EXPECT_EQ(binary[2], kCmdWriteBinary);
    // The address is sent most significant byte first in indices 3 to 6. Index 7 is already
    // data[0], which is 0x00.
    EXPECT_EQ((Bytes{binary.begin() + 3, binary.begin() + 8}), (Bytes{0x08, 0x01, 0x01, 0x00, 0x00}));
    EXPECT_EQ(binary[22], 0x0F);
    EXPECT_EQ(XorChecksum(binary.data() + 2, 22), 0);

    // Two 8-digit hex addresses make a 16-character payload, and 5 framing bytes bring it to 21.
    const Frame verify = BuildVerifyFrame(0x08010000, 0x0807FFFC);
    ASSERT_EQ(verify.size(), 21u);
    EXPECT_EQ(std::string(verify.begin() + 3, verify.begin() + 19), "080100000807FFFC");
}

// The largest block gives 13 fixed bytes (5 framing bytes plus 8 address characters) plus two
// characters per data byte. A 255-byte payload is refused because the length byte would have to
// hold 256, one for the command plus 255.
TEST(BootloaderFrame, LargestBlockFitsAndOversizedPayloadIsRefused) {
    ImageBlock block = Block16();
    block.length = static_cast<uint8_t>(kMaxBlockData);
    EXPECT_EQ(BuildWriteTextFrame(block).size(), 13 + 2 * kMaxBlockData);
    EXPECT_FALSE(BuildFrame(kCmdWriteText, Bytes(255, 0)).has_value());
}

// One reply stream, the way the receive side might be handed it in separate reads, with what the
// assembler must report after the last read.
struct ReplyCase {
    const char* name;
    std::vector<Bytes> reads; // the stream as the reads deliver it
    // Whether the checksum matched. The code and payload are still compared when it did not, as in
    // BadChecksumIsNotGood.
    bool frame;               // a whole frame is recognised after the last read
    bool good;
    uint8_t code;
    Bytes payload;
};

class ReplyTest : public testing::TestWithParam<ReplyCase> {};

// Feeds every read in order and fails if a frame comes out before the last one. This also proves
// the assembler keeps a partial frame across calls instead of deciding early.
TEST_P(ReplyTest, RecognisesFrame) {
    const ReplyCase& c = GetParam();
    ReplyAssembler assembler;
    std::optional<ReplyFrame> frame;
    for (size_t i = 0; i < c.reads.size(); ++i) {
        frame = assembler.Feed(c.reads[i].data(), c.reads[i].size());
        if (i + 1 < c.reads.size()) {
            ASSERT_FALSE(frame) << "frame decided early, at read " << i;
        }
    }
    ASSERT_EQ(frame.has_value(), c.frame);
    if (!frame) {
        return;
    }
    EXPECT_EQ(frame->good, c.good);
    EXPECT_EQ(frame->code, c.code);
    EXPECT_EQ(frame->payload, c.payload);
    // Once a frame is returned the buffer is empty, even when more bytes followed in the same
    // read. In SecondFrameInSameReadIsDropped a whole second frame is thrown away this way.
    EXPECT_EQ(assembler.Fill(), 0u);
}

// In DataWithEndByteInPayload the length byte 4 means code plus three payload bytes, so the 0x03
// after 'F' counts as payload and recognition waits for the next read. In LenOfThree the length
// byte 3 means code plus 'L' and '4'. Bytes before a start byte are skipped, even a stray 0x03. In
// StrayStartByte the NACK after the first start byte is the frame that is recognised.
INSTANTIATE_TEST_SUITE_P(
    Reply, ReplyTest,
    testing::Values(
        ReplyCase{"AckInOneRead", {{0x02, 0x01, 0x06, 0x06, 0x03}}, true, true, kReplyAck, {}},
        ReplyCase{"NackSplitOverReads", {{0x02}, {0x01, 0x15}, {0x15}, {0x03}}, true, true, kReplyNack, {}},
        ReplyCase{"BadChecksumIsNotGood", {{0x02, 0x01, 0x06, 0x07, 0x03}}, true, false, kReplyAck, {}},
        ReplyCase{"DataWithEndByteInPayloadWaitsForWholeFrame",
                  {{0x02, 0x04, 0xAC, 'F', 0x03}, {'1', 0xAC ^ 'F' ^ 0x03 ^ '1', 0x03}},
                  true,
                  true,
                  kReplyData,
                  {'F', 0x03, '1'}},
        ReplyCase{"LenOfThreeIsNotCutShort",
                  {{0x02, 0x03, 0xAC, 'L'}, {'4', 0xAC ^ 'L' ^ '4', 0x03}},
                  true,
                  true,
                  kReplyData,
                  Bytes{'L', '4'}},
        ReplyCase{"NoiseBeforeFrameIsSkipped",
                  {{0x00, 0xFF, 0x03, 0x02, 0x01, 0x06, 0x06, 0x03}},
                  true,
                  true,
                  kReplyAck,
                  {}},
        ReplyCase{"StrayStartByteIsSkipped",
                  {{0x02, 0x00, 0x02, 0x01, 0x15, 0x15, 0x03}},
                  true,
                  true,
                  kReplyNack,
                  {}},
        ReplyCase{"SecondFrameInSameReadIsDropped",
                  {{0x02, 0x01, 0x15, 0x15, 0x03, 0x02, 0x01, 0x06, 0x06, 0x03}},
                  true,
                  true,
                  kReplyNack,
                  {}},
        ReplyCase{"PartialFrameWaits", {{0x02, 0x01, 0x06}}, false, false, 0, {}}),
    [](const auto& row) { return std::string(row.param.name); });

// A 254-byte payload plus the code makes 255, the most the length byte holds. The whole 259-byte
// frame has to fit the assembler's buffer in a single Feed.
TEST(Reply, LongestFrameFitsTheBuffer) {
    Bytes payload(254, 'x');
    auto frame = BuildFrame(kReplyData, payload);
    ASSERT_TRUE(frame);
    ReplyAssembler assembler;
    auto got = assembler.Feed(frame->data(), frame->size());
    ASSERT_TRUE(got);
    EXPECT_TRUE(got->good);
    EXPECT_EQ(got->payload, payload);
}

} // namespace
} // namespace ostrel
