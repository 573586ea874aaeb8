/*
 * Builds and checks the bootloader's frames. BuildFrame wraps a code and payload with STX, LEN, an
 * XOR checksum and ETX. FrameAssembler takes received bytes one at a time until LEN says a frame
 * is whole, then checks its end and its checksum. The hex and CRC helpers serve the parameters and
 * the image check.
 */
#include "bootloader_protocol.h"

#include "base/hex_text.h"

#include <cassert>

namespace ostrel::sim {

uint8_t XorChecksum(std::span<const uint8_t> bytes) {
    uint8_t x = 0;
    for (uint8_t b : bytes) {
        x ^= b;
    }
    return x;
}

std::vector<uint8_t> BuildFrame(uint8_t code, std::span<const uint8_t> payload) {
    assert(payload.size() < 255);
    std::vector<uint8_t> frame;
    frame.reserve(payload.size() + 1 + kFrameOverhead);
    frame.push_back(kStx);
    // LEN counts the code as well, so an empty payload gives LEN 1.
    frame.push_back(static_cast<uint8_t>(payload.size() + 1));
    frame.push_back(code);
    frame.insert(frame.end(), payload.begin(), payload.end());
    // The checksum covers code and payload, skipping STX and LEN; for Ack it is just 0x06.
    frame.push_back(XorChecksum(std::span(frame).subspan(2)));
    frame.push_back(kEtx);
    return frame;
}

uint32_t Crc32Mpeg2(uint32_t crc, std::span<const uint8_t> bytes) {
    for (uint8_t b : bytes) {
        // Each byte enters at the top; whenever a set top bit shifts out, the polynomial is folded
        // in.
        crc ^= static_cast<uint32_t>(b) << 24;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
        }
    }
    return crc;
}

std::optional<std::vector<uint8_t>> DecodeHexText(std::span<const uint8_t> text) {
    if (text.size() % 2 != 0) {
        return std::nullopt;
    }
    std::vector<uint8_t> bytes;
    bytes.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        const auto hi = UpperHexDigit(static_cast<char>(text[i]));
        const auto lo = UpperHexDigit(static_cast<char>(text[i + 1]));
        if (!hi || !lo) {
            return std::nullopt;
        }
        // "1A" gives 0x1A; the first pair that fails to decode returns nullopt, with no partial
        // bytes.
        bytes.push_back(static_cast<uint8_t>(*hi << 4 | *lo));
    }
    return bytes;
}

std::optional<uint32_t> DecodeHexWord(std::span<const uint8_t> text) {
    if (text.size() != 8) {
        return std::nullopt;
    }
    auto bytes = DecodeHexText(text);
    if (!bytes) {
        return std::nullopt;
    }
    uint32_t value = 0;
    for (uint8_t b : *bytes) {
        // Folded most significant first: "08004000" gives 0x08004000.
        value = (value << 8) | b;
    }
    return value;
}

FrameAssembler::Result FrameAssembler::Push(uint8_t byte) {
    if (buffer_.empty() && byte != kStx) {
        return Result::kNone; // noise between frames (a terminal's CR, the tail of a lost frame)
    }
    buffer_.push_back(byte);
    // Waits until the buffer holds LEN + 4 bytes; LEN is read only once a second byte stands in
    // the buffer.
    if (buffer_.size() < 2 || buffer_.size() < buffer_[1] + kFrameOverhead) {
        return Result::kNone;
    }
    // Copied before the checks, so Raw() shows dropped frames as well as good ones.
    raw_ = buffer_;
    const uint8_t len = buffer_[1];
    const std::span<const uint8_t> body(buffer_.data() + 2, len);
    if (buffer_.back() != kEtx) {
        buffer_.clear(); // not a frame after all: start over at the next STX
        return Result::kBadEnd;
    }
    // LEN 0 would carry no code and is refused; the checksum sits right after the LEN bytes of the
    // body.
    const bool good = len > 0 && XorChecksum(body) == buffer_[2 + len];
    if (good) {
        frame_.code = body[0];
        frame_.payload.assign(body.begin() + 1, body.end());
    }
    buffer_.clear();
    return good ? Result::kFrame : Result::kBadChecksum;
}

void FrameAssembler::Clear() {
    buffer_.clear();
}

} // namespace ostrel::sim
