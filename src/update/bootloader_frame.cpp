/*
 * Builds bootloader frames as byte vectors. Each command builder assembles its payload as hex text
 * or as raw bytes, and BuildFrame wraps the code and payload with start, LEN, XOR checksum and
 * end. The command builders go through MustBuild.
 */
#include "update/bootloader_frame.h"

#include "base/hex_text.h"

#include <cassert>

namespace ostrel {

namespace {

// value as 2 * bytes upper-case hex characters, most significant first.
void AppendHex(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    const std::string hex = HexNumber(value, 2 * bytes);
    out.insert(out.end(), hex.begin(), hex.end());
}

void AppendBigEndian(std::vector<uint8_t>& out, uint32_t value) {
    // Shifts by 24, 16, 8 and then 0, so 0x08001000 gives 08 00 10 00.
    for (int i = 3; i >= 0; --i) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

Frame MustBuild(uint8_t code, const std::vector<uint8_t>& payload) {
    auto frame = BuildFrame(code, payload);
    // Image blocks are cut to kMaxBlockData bytes, so every frame built here fits.
    assert(frame);
    // With asserts compiled out, a frame that does not fit comes back empty.
    return frame ? *frame : Frame{};
}

} // namespace

uint8_t XorChecksum(const uint8_t* bytes, size_t count) {
    uint8_t x = 0;
    for (size_t i = 0; i < count; ++i) {
        x ^= bytes[i];
    }
    return x;
}

std::optional<Frame> BuildFrame(uint8_t code, const std::vector<uint8_t>& payload) {
    const size_t len = 1 + payload.size();
    // LEN counts the code byte too, so the payload can hold at most 254 bytes.
    if (len > 0xFF) {
        return std::nullopt;
    }
    Frame frame;
    frame.reserve(len + kFrameOverhead);
    frame.push_back(kFrameStart);
    frame.push_back(static_cast<uint8_t>(len));
    frame.push_back(code);
    frame.insert(frame.end(), payload.begin(), payload.end());
    // The checksum covers LEN bytes starting after the start byte and LEN itself, that is the code
    // and the payload. For code 0x06 with no payload the frame is 02 01 06 06 03.
    frame.push_back(XorChecksum(frame.data() + 2, len));
    frame.push_back(kFrameEnd);
    return frame;
}

Frame BuildCommandFrame(uint8_t code) {
    return MustBuild(code, {});
}

Frame BuildEraseFrame(uint8_t count, uint8_t first) {
    std::vector<uint8_t> payload;
    AppendHex(payload, count, 1);
    AppendHex(payload, first, 1);
    return MustBuild(kCmdErase, payload);
}

Frame BuildWriteTextFrame(const ImageBlock& block) {
    std::vector<uint8_t> payload;
    AppendHex(payload, block.address, 4);
    // Each data byte takes two characters, so after the 8 address characters at most 123 data
    // bytes fit in the 254-byte payload.
    for (size_t i = 0; i < block.length; ++i) {
        AppendHex(payload, block.data[i], 1);
    }
    return MustBuild(kCmdWriteText, payload);
}

Frame BuildWriteBinaryFrame(const ImageBlock& block) {
    std::vector<uint8_t> payload;
    AppendBigEndian(payload, block.address);
    // Only the first block.length bytes of data are sent.
    payload.insert(payload.end(), block.data.begin(), block.data.begin() + block.length);
    return MustBuild(kCmdWriteBinary, payload);
}

Frame BuildVerifyFrame(uint32_t firstAddress, uint32_t endAddress) {
    std::vector<uint8_t> payload;
    AppendHex(payload, firstAddress, 4);
    AppendHex(payload, endAddress, 4);
    return MustBuild(kCmdVerify, payload);
}

} // namespace ostrel
