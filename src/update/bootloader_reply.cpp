/*
 * Collects reply bytes in a fixed buffer and hands back one frame once all of it is in; bytes
 * before a frame start are dropped, and a false start is stepped past one byte at a time.
 */
#include "update/bootloader_reply.h"

#include "update/bootloader_frame.h"

#include <algorithm>
#include <cstring>

namespace ostrel {

std::optional<ReplyFrame> ReplyAssembler::Feed(const uint8_t* bytes, size_t count) {
    // Only what fits after fill_ is copied; with the buffer full, take is 0 and the bytes are
    // lost.
    const size_t take = std::min(count, kReplyBufferSize - fill_);
    std::copy_n(bytes, take, buffer_.begin() + static_cast<long>(fill_));
    fill_ += take;

    while (fill_ > 0) {
        // Bytes before a frame start belong to no frame.
        auto* start = std::find(buffer_.begin(), buffer_.begin() + static_cast<long>(fill_), kFrameStart);
        const auto skip = static_cast<size_t>(start - buffer_.begin());
        if (skip > 0) {
            std::memmove(buffer_.data(), buffer_.data() + skip, fill_ - skip);
            fill_ -= skip;
        }
        if (fill_ < 2) {
            return std::nullopt;
        }
        const size_t len = buffer_[1];
        // Example with LEN 3: total is 7, the code is at 2, the payload at 3 and 4, the checksum
        // at 5 and the end byte at 6; the XOR over code to checksum (LEN + 1 bytes) is 0 for a
        // good frame.
        const size_t total = len + kFrameOverhead;
        if (fill_ < total) {
            return std::nullopt;
        }
        if (buffer_[total - 1] != kFrameEnd || len == 0) {
            // Not a frame after all (a stray 0x02): look for the next start.
            std::memmove(buffer_.data(), buffer_.data() + 1, fill_ - 1);
            --fill_;
            continue;
        }
        ReplyFrame frame;
        frame.code = buffer_[2];
        frame.good = XorChecksum(buffer_.data() + 2, len + 1) == 0;
        frame.payload.assign(buffer_.begin() + 3, buffer_.begin() + static_cast<long>(2 + len));
        fill_ = 0;
        return frame;
    }
    return std::nullopt;
}

} // namespace ostrel
