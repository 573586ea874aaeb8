// `ostrel flash` and `ostrel hex-info` as a script runs them: output, exit status and what the reader
// ends up with.
#include "support/pty_peer.h"
#include "support/run_command.h"
#include "update/hex_image.h"
#include "virtual_reader.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>

namespace ostrel {
namespace {

// An application image of 16-byte records from the start address.
std::string ImageText(int blocks, bool lowerCase = false) {
    // The extended linear address record sets the upper address half to 0x0801, so data starts at
    // 0x08010000; its checksum is 0x100 minus (02+00+00+04+08+01 = 0x0F), which is 0xF1.
    std::string text = ":020000040801F1\n";
    char part[16];
    for (int i = 0; i < blocks; ++i) {
        // The checksum starts from the byte count 16 plus the address's high and low bytes, and
        // type 00 adds nothing. For example, i=20 gives address 0x0140, so the sum starts at
        // 16+0x01+0x40 = 81.
        unsigned sum = 16 + static_cast<unsigned>((i * 16) >> 8) + static_cast<unsigned>((i * 16) & 0xFF);
        std::snprintf(part, sizeof part, ":10%04X00", i * 16);
        std::string line = part;
        for (int k = 0; k < 16; ++k) {
            // Each record's bytes are shifted by 3·i and wrapped to 8 bits, so no two records
            // carry the same data. Record 0 starts at 0xA0.
            const unsigned byte = static_cast<unsigned>(0xA0 + i * 3 + k) & 0xFF;
            std::snprintf(part, sizeof part, lowerCase ? "%02x" : "%02X", byte);
            line += part;
            sum += byte;
        }
        // The two's complement makes the record's bytes total 0 modulo 256. The outer mask turns
        // 0x100 into 00 when the sum's low byte is already zero.
        std::snprintf(part, sizeof part, lowerCase ? "%02x\n" : "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
        text += line + part;
    }
    return text + ":00000001FF\n";
}

class UpdateCliTest : public testing::Test {
  protected:
    void SetUp() override {
        // Skips the test rather than failing it when the command has not been built.
        if (!std::filesystem::exists(std::string(OSTREL_BIN_DIR) + "/ostrel")) {
            GTEST_SKIP() << "ostrel is not built";
        }
    }
    // ostrel with a private profile.
    test::CommandResult Ostrel(const std::string& args) {
        // The environment prefix points the command's profile at the temporary directory, so the
        // remembered file lands under dir_ and each test starts without one.
        return test::RunCommand("XDG_CONFIG_HOME=" + dir_.Path() + " " + OSTREL_BIN_DIR + "/ostrel " + args);
    }
    std::string Image(const std::string& text) {
        // Every call writes the same path, replacing the image the previous call wrote.
        const std::string path = dir_.File("image.hex");
        test::WriteFile(path, text);
        return path;
    }
    bool StartReader(sim::Cpu cpu) {
        sim::VirtualReaderOptions options;
        options.registerPort = false;
        options.eraseTimeScale = 0;
        options.cpu = cpu;
        reader_ = std::make_unique<sim::VirtualReader>(options);
        return reader_->Start();
    }

    test::TempDir dir_;
    std::unique_ptr<sim::VirtualReader> reader_;
};

TEST_F(UpdateCliTest, FlashUpdatesTheReaderAndExitsZero) {
    ASSERT_TRUE(StartReader(sim::Cpu::Stm32F401));
    const std::string text = ImageText(20);
    const auto r = Ostrel("--port " + reader_->PtsPath() + " flash " + Image(text));
    EXPECT_EQ(r.status, 0) << r.out;
    // Not a terminal: plain status lines.
    EXPECT_NE(r.out.find("Programming target..."), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("100 %  Programming complete"), std::string::npos) << r.out;
    // Every status is printed, however short it stood.
    EXPECT_NE(r.out.find("Verifing target..."), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Starting Application"), std::string::npos) << r.out;
    // No carriage return appears anywhere, so no status line is redrawn in place.
    EXPECT_EQ(r.out.find('\r'), std::string::npos);
    char crc[9];
    // The CRC is formatted as 8 uppercase hex digits plus the terminator. Finding it in the
    // reader's version line shows that the reader runs the new image.
    std::snprintf(crc, sizeof crc, "%08X", ParseHexImage(text, false, TargetProcessor::Stm32F401).crc);
    EXPECT_NE(reader_->VersionLine().find(crc), std::string::npos);
    // The file is remembered for the next update, as the desktop program remembers it.
    EXPECT_NE(test::ReadFile(dir_.File("Helvor/ostrel-terminal.conf")).find("Download_File=image"),
              std::string::npos);
}

TEST_F(UpdateCliTest, AProfileThatCannotBeWrittenIsWarnedAboutAndTheUpdateGoesOn) {
    ASSERT_TRUE(StartReader(sim::Cpu::Stm32F401));
    // The profile's path is a directory: nothing can be remembered there.
    std::filesystem::create_directories(dir_.File("Helvor/ostrel-terminal.conf"));
    const auto r = Ostrel("--port " + reader_->PtsPath() + " flash " + Image(ImageText(4)));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("ostrel: warning: The chosen firmware file could not be remembered in "),
              std::string::npos)
        << r.out;
    // The update must leave the blocking directory in place, not replace it with a file.
    EXPECT_TRUE(std::filesystem::is_directory(dir_.File("Helvor/ostrel-terminal.conf")));
}

TEST_F(UpdateCliTest, FlashFailuresExitOneWithTheMessage) {
    // The reader has an STM32L452 while flash runs without --target, so the command checks for the
    // STM32F401 its message names.
    ASSERT_TRUE(StartReader(sim::Cpu::Stm32L452));
    const auto wrong = Ostrel("--port " + reader_->PtsPath() + " flash " + Image(ImageText(4)));
    EXPECT_EQ(wrong.status, 1);
    EXPECT_NE(
        wrong.out.find("Error: Wrong target selected ! The reader's answer to VER names another processor "
                       "than STM32F401: OSTREL LF READER FW 3.12 STM32L452"),
        std::string::npos)
        << wrong.out;
    EXPECT_NE(wrong.out.find("The reader was not told to start its bootloader."), std::string::npos)
        << wrong.out;
    EXPECT_EQ(wrong.out.find("Handing the reader"), std::string::npos) << wrong.out;

    // The reader still runs its application; a file the parser refuses fails before it hears anything.
    EXPECT_EQ(reader_->Mode(), sim::ReaderMode::kApplication);
    // The arrival count is taken now so the refused file can be shown to send the reader nothing.
    const size_t heard = reader_->Arrivals().size();
    const auto refused =
        Ostrel("--port " + reader_->PtsPath() + " flash --target STM32L452 " + Image(ImageText(4, true)));
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.out.find("Error: The firmware file cannot be used: format error at line 2"),
              std::string::npos)
        << refused.out;
    EXPECT_EQ(reader_->Arrivals().size(), heard);

    // A refused option value ends with status 2, apart from the 1 of a failed update. No port is
    // given, so no reader is involved.
    EXPECT_EQ(Ostrel("flash x.hex --download-baud 1234").status, 2);
}

TEST_F(UpdateCliTest, HexInfoPrintsTheImageOrWhyItIsRefused) {
    const std::string text = ImageText(3);
    const HexImage image = ParseHexImage(text, false, TargetProcessor::Stm32L452);
    const auto ok = Ostrel("hex-info --target STM32L452 " + Image(text));
    EXPECT_EQ(ok.status, 0) << ok.out;
    EXPECT_NE(ok.out.find("Result:  complete"), std::string::npos) << ok.out;
    // The trailing space keeps a count such as 40 from matching.
    EXPECT_NE(ok.out.find("Blocks:  4 "), std::string::npos) << ok.out;
    EXPECT_NE(ok.out.find("First:   0x08010000"), std::string::npos) << ok.out;
    // The 8-byte trailer at 0x0803FFF8 ends at 0x0803FFF8+7 = 0x0803FFFF, the reported last
    // address.
    EXPECT_NE(ok.out.find("Last:    0x0803FFFF"), std::string::npos) << ok.out;
    char trailer[64];
    // The trailer shows 4 zero bytes followed by the image CRC.
    std::snprintf(trailer, sizeof trailer, "Trailer: 0x0803FFF8, 8 bytes: 00000000%08X", image.crc);
    EXPECT_NE(ok.out.find(trailer), std::string::npos) << ok.out;

    const auto lower = Ostrel("hex-info " + Image(ImageText(3, true)));
    EXPECT_EQ(lower.status, 1);
    EXPECT_NE(lower.out.find("format error at line 2"), std::string::npos) << lower.out;

    // Lines end at CR too: the second record of a CR-only file is on line 3.
    std::string crOnly = ImageText(3);
    std::replace(crOnly.begin(), crOnly.end(), '\n', '\r');
    crOnly.replace(crOnly.find(":100010"), 3, ":1G");
    const auto cr = Ostrel("hex-info " + Image(crOnly));
    EXPECT_EQ(cr.status, 1);
    EXPECT_NE(cr.out.find("format error at line 3"), std::string::npos) << cr.out;

    // This path is never written, so opening it must fail.
    const auto missing = Ostrel("hex-info " + dir_.File("none.hex"));
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.out.find("Cannot open"), std::string::npos) << missing.out;
}

} // namespace
} // namespace ostrel
