#include "update/bootloader_frame.h"

#include <cassert>

namespace ostrel {

namespace {

void AppendHex(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    for (int i = bytes - 1; i >= 0; --i) {
        const auto byte = static_cast<uint8_t>(value >> (8 * i));
        out.push_back(static_cast<uint8_t>(kDigits[byte >> 4]));
        out.push_back(static_cast<uint8_t>(kDigits[byte & 0x0F]));
    }
}

void AppendBigEndian(std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 3; i >= 0; --i) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

Frame MustBuild(uint8_t code, const std::vector<uint8_t>& payload) {
    auto frame = BuildFrame(code, payload);
    // Image blocks are cut to kMaxBlockData bytes, so every frame built here fits.
    assert(frame);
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
    if (len > 0xFF) {
        return std::nullopt;
    }
    Frame frame;
    frame.reserve(len + kFrameOverhead);
    frame.push_back(kFrameStart);
    frame.push_back(static_cast<uint8_t>(len));
    frame.push_back(code);
    frame.insert(frame.end(), payload.begin(), payload.end());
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
    for (size_t i = 0; i < block.length; ++i) {
        AppendHex(payload, block.data[i], 1);
    }
    return MustBuild(kCmdWriteText, payload);
}

Frame BuildWriteBinaryFrame(const ImageBlock& block) {
    std::vector<uint8_t> payload;
    AppendBigEndian(payload, block.address);
    payload.insert(payload.end(), block.data.begin(), block.data.begin() + block.length);
    return MustBuild(kCmdWriteBinary, payload);
}

Frame BuildVerifyFrame(uint32_t firstAddress, uint32_t endAddress) {
    std::vector<uint8_t> payload;
    AppendHex(payload, firstAddress, 4);
    AppendHex(payload, endAddress, 4);
    return MustBuild(kCmdVerify, payload);
}

std::string HexText(const uint8_t* bytes, size_t count) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(2 * count);
    for (size_t i = 0; i < count; ++i) {
        out.push_back(kDigits[bytes[i] >> 4]);
        out.push_back(kDigits[bytes[i] & 0x0F]);
    }
    return out;
}

} // namespace ostrel
