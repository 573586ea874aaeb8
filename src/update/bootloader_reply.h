// Recognising the bootloader's reply frames in the byte stream. The stream arrives in pieces of any
// size; a frame is judged only when all of it is in (LEN + 4 bytes ending in 0x03), so a LEN or a
// payload byte of 0x03 never cuts a reply short.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace ostrel {

// Bytes the receive buffer holds; more than the longest frame (LEN 255).
inline constexpr size_t kReplyBufferSize = 512;

struct ReplyFrame {
    bool good = false;            // checksum right
    uint8_t code = 0;             // reply code (kReplyAck, kReplyNack, kReplyData or other)
    std::vector<uint8_t> payload; // bytes between code and checksum
};

class ReplyAssembler {
  public:
    // Appends bytes (what does not fit the buffer is dropped). When a whole frame is in, returns it
    // and empties the buffer: anything that came with it after the frame is dropped too, because each
    // command is answered by exactly one frame.
    std::optional<ReplyFrame> Feed(const uint8_t* bytes, size_t count);
    void Clear() { fill_ = 0; }
    size_t Fill() const { return fill_; }

  private:
    std::array<uint8_t, kReplyBufferSize> buffer_{};
    size_t fill_ = 0;
};

} // namespace ostrel
