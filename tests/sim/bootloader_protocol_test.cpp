// The bootloader over the pty: every command frame with its reply, a complete flash of a small image,
// and the hand-over from the application.
#include "bootloader_protocol.h"
#include "pty_peer.h"
#include "virtual_reader.h"

#include <cstdio>
#include <gtest/gtest.h>

namespace ostrel::sim {
namespace {

using test::PtyPeer;

// Reply frames as the Identify test checks them: a start byte, the payload length, the payload,
// the XOR of the payload, and an end byte. Here the one-byte payload is 0x06 (ASCII ACK) with
// checksum 0x06, or 0x15 (ASCII NAK) with checksum 0x15.
const std::vector<uint8_t> kAck{0x02, 0x01, 0x06, 0x06, 0x03};
const std::vector<uint8_t> kNack{0x02, 0x01, 0x15, 0x15, 0x03};

// Returns the raw bytes of s with no terminator, for use as a text payload.
std::vector<uint8_t> Text(const std::string& s) {
    return {s.begin(), s.end()};
}

// Writes two upper-case hex digits per byte, so {0x10, 0xAB} gives "10AB". The reader refuses
// lower-case hex in write payloads.
std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string out;
    char h[4];
    for (uint8_t b : bytes) {
        std::snprintf(h, sizeof h, "%02X", b);
        out += h;
    }
    return out;
}

// Writes eight upper-case, zero-padded hex digits, so 0x08010100 gives "08010100".
std::string Hex32(uint32_t v) {
    char h[12];
    std::snprintf(h, sizeof h, "%08X", v);
    return h;
}

// The payload is the sector count, then the first sector, as two hex digits each. EraseFrame(4, 4)
// gives "0404" and kL452's values give "6020". p holds at most seven characters.
std::vector<uint8_t> EraseFrame(unsigned count, unsigned first) {
    char p[8];
    std::snprintf(p, sizeof p, "%02X%02X", count, first);
    return BuildFrame(kCodeErase, Text(p));
}

// A text write payload is the address as eight hex digits followed by two digits per byte.
// 0x08010100 with {0x10, 0x20, 0x30, 0x40} gives "0801010010203040".
std::vector<uint8_t> WriteTextFrame(uint32_t address, const std::vector<uint8_t>& data) {
    return BuildFrame(kCodeWriteText, Text(Hex32(address) + Hex(data)));
}

// A binary write payload is the address as four bytes, most significant first, followed by the
// data bytes unchanged.
std::vector<uint8_t> WriteBinaryFrame(uint32_t address, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> payload{static_cast<uint8_t>(address >> 24), static_cast<uint8_t>(address >> 16),
                                 static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)};
    payload.insert(payload.end(), data.begin(), data.end());
    return BuildFrame(kCodeWriteBinary, payload);
}

// CompleteFlash sets end to the start plus the image size. A range one byte shorter is refused.
std::vector<uint8_t> VerifyFrame(uint32_t first, uint32_t end) {
    return BuildFrame(kCodeVerify, Text(Hex32(first) + Hex32(end)));
}

// Where an application image goes on each processor, as the terminal lays it out.
struct Layout {
    Cpu cpu;
    unsigned eraseCount;
    unsigned eraseFirst;
    uint32_t trailerAddress;
    uint32_t trailerLength;
};
// The F401 trailer runs from 0x0807FFFC up to 0x08080000, the address that
// WritesOutsideTheErasedAreaOrMalformedAreRefused refuses as behind the flash. The L452 trailer
// covers 0x0803FFF8 to 0x0803FFFF.
constexpr Layout kF401{Cpu::Stm32F401, 4, 4, 0x0807FFFC, 4};
constexpr Layout kL452{Cpu::Stm32L452, 0x60, 0x20, 0x0803FFF8, 8};

class BootloaderFixture : public ::testing::Test {
  protected:
    // The reader starts in the bootloader unless told otherwise. binary selects the variant whose
    // identify text carries "-BFH".
    void StartReader(Cpu cpu = Cpu::Stm32F401, bool binary = false, bool inBootloader = true) {
        VirtualReaderOptions options;
        options.registerPort = false;
        options.eraseTimeScale = 0;
        options.cpu = cpu;
        options.binary = binary;
        options.startInBootloader = inBootloader;
        StartWith(options);
    }
    void StartWith(const VirtualReaderOptions& options) {
        reader_ = std::make_unique<VirtualReader>(options);
        std::string error;
        ASSERT_TRUE(reader_->Start(&error)) << error;
        peer_ = std::make_unique<PtyPeer>(reader_->PtsPath());
        ASSERT_TRUE(peer_->IsOpen());
    }

    // Returns the next reply frame, or nullopt when none arrives within timeoutMs. A frame with a
    // bad checksum gets no reply, so callers expecting silence pass a short timeout.
    std::optional<std::vector<uint8_t>> Exchange(const std::vector<uint8_t>& frame, int timeoutMs = 2000) {
        EXPECT_TRUE(peer_->Send(frame));
        return peer_->ReadFrame(timeoutMs);
    }

    // Erases, writes data from the start address in 16-byte blocks, writes the trailer carrying crc.
    void WriteImage(const Layout& layout, const std::vector<uint8_t>& data, uint32_t crc, bool binary) {
        ASSERT_EQ(Exchange(EraseFrame(layout.eraseCount, layout.eraseFirst)), kAck);
        // Data goes out in 16-byte blocks from kApplicationStart, with the last block shorter. A
        // 100-byte image becomes six full blocks and a 4-byte block at offset 96.
        for (size_t off = 0; off < data.size(); off += 16) {
            const std::vector<uint8_t> block(data.begin() + static_cast<long>(off),
                                             data.begin() +
                                                 static_cast<long>(std::min(off + 16, data.size())));
            const uint32_t address = kApplicationStart + static_cast<uint32_t>(off);
            ASSERT_EQ(Exchange(binary ? WriteBinaryFrame(address, block) : WriteTextFrame(address, block)),
                      kAck);
        }
        // The CRC fills the last four trailer bytes, most significant first, after trailerLength -
        // 4 zero bytes: none on the F401, four on the L452.
        std::vector<uint8_t> trailer(layout.trailerLength - 4, 0x00);
        for (int shift = 24; shift >= 0; shift -= 8) {
            trailer.push_back(static_cast<uint8_t>(crc >> shift));
        }
        ASSERT_EQ(Exchange(binary ? WriteBinaryFrame(layout.trailerAddress, trailer)
                                  : WriteTextFrame(layout.trailerAddress, trailer)),
                  kAck);
    }

    std::unique_ptr<VirtualReader> reader_;
    std::unique_ptr<PtyPeer> peer_;
};

TEST_F(BootloaderFixture, ConnectAnswersAck) {
    StartReader();
    EXPECT_EQ(Exchange(BuildFrame(kCodeConnect)), kAck);
}

struct IdentifyCase {
    const char* name;
    Cpu cpu;
    bool binary;
    const char* mustHold;
    bool holdsBfh;
};

class Identify : public BootloaderFixture, public ::testing::WithParamInterface<IdentifyCase> {};

// A well-formed data reply has kReplyData at byte 2, and byte 1 counts the bytes from there up to
// the checksum, so the frame is that count plus 4 bytes long. The identify text lies between byte
// 3 and the checksum.
TEST_P(Identify, AnswersDataWithItsProcessor) {
    const IdentifyCase& c = GetParam();
    StartReader(c.cpu, c.binary);
    const auto reply = Exchange(BuildFrame(kCodeIdentify));
    ASSERT_TRUE(reply);
    ASSERT_GE(reply->size(), 5u);
    EXPECT_EQ((*reply)[2], kReplyData);
    EXPECT_EQ(reply->size(), (*reply)[1] + 4u);
    EXPECT_EQ(XorChecksum(std::span(*reply).subspan(2, (*reply)[1])), (*reply)[reply->size() - 2]);
    const std::string text(reply->begin() + 3, reply->end() - 2);
    EXPECT_NE(text.find(c.mustHold), std::string::npos) << text;
    EXPECT_EQ(text.find("-BFH") != std::string::npos, c.holdsBfh) << text;
}

INSTANTIATE_TEST_SUITE_P(Processors, Identify,
                         ::testing::Values(IdentifyCase{"F401Text", Cpu::Stm32F401, false, "F401", false},
                                           IdentifyCase{"F401Binary", Cpu::Stm32F401, true, "F401", true},
                                           IdentifyCase{"L452Text", Cpu::Stm32L452, false, "L452", false},
                                           IdentifyCase{"L452Binary", Cpu::Stm32L452, true, "L452", true}),
                         [](const auto& row) { return std::string(row.param.name); });

// Erasing 4 sectors from sector 4 turns the application start to 0xFF. Text and binary writes are
// both taken in one session, even though the reader started as the text variant, and they land
// back to back.
TEST_F(BootloaderFixture, EraseClearsTheApplicationAreaThenWritesLandInFlash) {
    StartReader();
    ASSERT_NE(reader_->ReadFlash(kApplicationStart, 1)[0], 0xFF) << "the factory image is in place";
    ASSERT_EQ(Exchange(EraseFrame(4, 4)), kAck);
    EXPECT_EQ(reader_->ReadFlash(kApplicationStart, 4), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));

    const std::vector<uint8_t> a{0x10, 0x20, 0x30, 0x40};
    const std::vector<uint8_t> b{0xDE, 0xAD, 0xBE, 0xEF};
    EXPECT_EQ(Exchange(WriteTextFrame(0x08010100, a)), kAck);
    EXPECT_EQ(Exchange(WriteBinaryFrame(0x08010104, b)), kAck);
    EXPECT_EQ(reader_->ReadFlash(0x08010100, 8),
              (std::vector<uint8_t>{0x10, 0x20, 0x30, 0x40, 0xDE, 0xAD, 0xBE, 0xEF}));
}

// Every refusal here answers kNack rather than silence: a write outside the erased area, a
// seven-digit address, lower-case hex, an erase of a missing sector, and an unknown code.
TEST_F(BootloaderFixture, WritesOutsideTheErasedAreaOrMalformedAreRefused) {
    StartReader();
    ASSERT_EQ(Exchange(EraseFrame(4, 4)), kAck);
    EXPECT_EQ(Exchange(WriteTextFrame(0x08000000, {0x01})), kNack) << "bootloader sector, not erased";
    EXPECT_EQ(Exchange(WriteTextFrame(0x08080000, {0x01})), kNack) << "behind the flash";
    EXPECT_EQ(Exchange(BuildFrame(kCodeWriteText, Text("0801000"))), kNack) << "short address";
    EXPECT_EQ(Exchange(BuildFrame(kCodeWriteText, Text("08010000a1"))), kNack) << "lower-case hex";
    EXPECT_EQ(Exchange(EraseFrame(1, 8)), kNack) << "no sector 8";
    EXPECT_EQ(Exchange(BuildFrame(0x55)), kNack) << "unknown command";
}

// The checksum byte 0x07 differs from the payload's XOR of 0x06, so the frame is dropped without
// an answer. The reader must still handle the frames that follow.
TEST_F(BootloaderFixture, FrameWithBadChecksumGetsNoReply) {
    StartReader();
    EXPECT_FALSE(Exchange({0x02, 0x01, 0x06, 0x07, 0x03}, 300));
    EXPECT_EQ(Exchange(BuildFrame(kCodeConnect)), kAck) << "and the next good frame is answered";
}

// In the bootloader, CR-ended text lines get no reply, not even the lone CR.
TEST_F(BootloaderFixture, ApplicationLinesGetNoReplyInTheBootloader) {
    StartReader();
    ASSERT_TRUE(peer_->Send("\rVER\r"));
    EXPECT_EQ(peer_->ReadFor(300), "");
}

struct FlashCase {
    const char* name;
    Layout layout;
    bool binary;
};

class CompleteFlash : public BootloaderFixture, public ::testing::WithParamInterface<FlashCase> {};

// Each image byte is i*13+5 cut to eight bits, and the trailer carries the image's CRC. Verify
// must cover exactly the written bytes. After start, the version line must change and contain the
// CRC as eight hex digits.
TEST_P(CompleteFlash, VerifiesStartsAndTheApplicationNamesTheNewImage) {
    const FlashCase& c = GetParam();
    StartReader(c.layout.cpu, c.binary);
    const std::string before = reader_->VersionLine();

    std::vector<uint8_t> image(100);
    for (size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<uint8_t>(i * 13 + 5);
    }
    const uint32_t crc = Crc32Mpeg2(kCrc32Init, image);
    WriteImage(c.layout, image, crc, c.binary);
    const uint32_t end = kApplicationStart + static_cast<uint32_t>(image.size());

    EXPECT_EQ(Exchange(VerifyFrame(kApplicationStart, end - 1)), kNack) << "one byte short";
    EXPECT_EQ(Exchange(VerifyFrame(kApplicationStart, end)), kAck);
    EXPECT_EQ(Exchange(BuildFrame(kCodeStart)), kAck);

    // Back in the application: VER answers again and names the new image.
    std::optional<std::string> version;
    // The restart is not immediate, so VER is retried up to 20 times, with a 100 ms read each
    // time.
    for (int attempt = 0; attempt < 20 && !version; ++attempt) {
        ASSERT_TRUE(peer_->Send("VER\r"));
        version = peer_->ReadLine(100);
    }
    ASSERT_TRUE(version);
    EXPECT_NE(*version, before);
    EXPECT_NE(version->find(Hex32(crc)), std::string::npos) << *version;
    EXPECT_EQ(reader_->Mode(), ReaderMode::kApplication);
}

INSTANTIATE_TEST_SUITE_P(Images, CompleteFlash,
                         ::testing::Values(FlashCase{"F401Text", kF401, false},
                                           FlashCase{"F401Binary", kF401, true},
                                           FlashCase{"L452Text", kL452, false},
                                           FlashCase{"L452Binary", kL452, true}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(BootloaderFixture, VerifyFailsWhenTheTrailerDoesNotMatch) {
    StartReader();
    const std::vector<uint8_t> image(32, 0x5A);
    // XOR with 1 flips the lowest bit of the CRC, so the trailer no longer matches the image and
    // verify answers kNack.
    WriteImage(kF401, image, Crc32Mpeg2(kCrc32Init, image) ^ 1u, false);
    EXPECT_EQ(Exchange(VerifyFrame(kApplicationStart, kApplicationStart + 32)), kNack);
}

class HandOver : public BootloaderFixture, public ::testing::WithParamInterface<const char*> {};

// The reader starts in the application, and a lone CR and VER are answered first. The FLASH line
// answers once before the restart, then connect frames are retried up to 32 times at 100 ms each
// until the bootloader answers kAck.
TEST_P(HandOver, FlashCommandRestartsIntoTheBootloader) {
    StartReader(Cpu::Stm32F401, false, false);
    ASSERT_TRUE(peer_->Send("\r"));
    ASSERT_TRUE(peer_->ReadLine()) << "the probe is answered";
    ASSERT_TRUE(peer_->Send("VER\r"));
    ASSERT_TRUE(peer_->ReadLine());
    ASSERT_TRUE(peer_->Send(std::string(GetParam()) + "\r"));
    ASSERT_TRUE(peer_->ReadLine()) << "FLASH answers a line before the restart";

    std::optional<std::vector<uint8_t>> ack;
    for (int attempt = 0; attempt < 32 && !ack; ++attempt) {
        ack = Exchange(BuildFrame(kCodeConnect), 100);
    }
    EXPECT_EQ(ack, kAck);
    EXPECT_EQ(reader_->Mode(), ReaderMode::kBootloader);
}

// The two rows are named Application and Bootloader after the command text, since gtest names may
// not contain a space.
INSTANTIATE_TEST_SUITE_P(Commands, HandOver, ::testing::Values("FLASH", "FLASH 1"), [](const auto& row) {
    return std::string(row.param) == "FLASH" ? "Application" : "Bootloader";
});

} // namespace
} // namespace ostrel::sim
