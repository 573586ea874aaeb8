#include "update/bootloader_connect.h"

#include "platform/ticks.h"
#include "update/bootloader_frame.h"

#include <algorithm>

namespace ostrel {

BootloaderContact ConnectBootloader(BootloaderLink& link, const UpdateWaits& waits, int attempts,
                                    std::stop_token stop, uint32_t knownRoundTripMs) {
    BootloaderContact contact;
    uint64_t firstSent = 0;
    uint64_t estimate = 0;
    for (int attempt = 0; attempt < attempts && !contact.connected; ++attempt) {
        if (stop.stop_requested()) {
            contact.stopped = true;
            return contact;
        }
        link.Purge();
        const uint64_t sent = GetTickCount64();
        if (firstSent == 0) {
            firstSent = sent;
        }
        // A failed send shows as the missing ACK; the next attempt sends again.
        (void)link.SendBootloaderCommand(kCmdConnect);
        if (link.WaitForBootloaderReply(ReplyWindow(waits.connectReplyMs, knownRoundTripMs)) ==
            BootloaderReply::Ack) {
            contact.connected = true;
            // The ACK answers this Connect or an earlier one: the round trip is at most this long.
            estimate = GetTickCount64() - firstSent;
            break;
        }
        Sleep(waits.connectPauseMs);
    }
    if (!contact.connected) {
        return contact;
    }
    const int window = static_cast<int>(std::min<uint64_t>(estimate, kMaxRoundTripMs)) + kRoundTripMarginMs;
    // The ACKs to earlier Connects that are still on their way come within the estimate.
    for (int late = 0; late < attempts; ++late) {
        if (link.WaitForBootloaderReply(window) == BootloaderReply::Timeout) {
            break;
        }
    }
    const uint64_t sent = GetTickCount64();
    (void)link.SendBootloaderCommand(kCmdConnect);
    const bool answered =
        link.WaitForBootloaderReply(ReplyWindow(waits.connectReplyMs, static_cast<uint32_t>(estimate))) ==
        BootloaderReply::Ack;
    contact.roundTripMs = static_cast<uint32_t>(
        std::min<uint64_t>(answered ? GetTickCount64() - sent : estimate, kMaxRoundTripMs));
    return contact;
}

} // namespace ostrel
