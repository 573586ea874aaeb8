// Making contact with the bootloader: Connect frames until one is acknowledged, a bounded number of
// times, and then the link's round trip measured on a quiet line, so that every later reply window of the
// update covers it. Shared by the hand-over and by the station's look for a waiting bootloader.
#pragma once

#include "update/bootloader_link.h"
#include "update/update_timing.h"

#include <cstdint>
#include <stop_token>

namespace ostrel {

struct BootloaderContact {
    bool connected = false;   // a Connect was acknowledged
    bool stopped = false;     // a stop request ended the attempts first
    uint32_t roundTripMs = 0; // from a Connect on a quiet line to its ACK (connected only)
};

// Sends up to attempts Connects on link (whose read thread runs), each answered within
// waits.connectReplyMs or followed by waits.connectPauseMs. The first ACK may answer an earlier Connect
// whose reply came late; the ACKs still on their way are let in, then one more Connect is timed on the
// quiet line: that is the round trip. stop is looked at before every Connect. knownRoundTripMs (the
// application's, when it answered on the same line) widens each Connect's reply window from the start.
BootloaderContact ConnectBootloader(BootloaderLink& link, const UpdateWaits& waits, int attempts,
                                    std::stop_token stop = {}, uint32_t knownRoundTripMs = 0);

} // namespace ostrel
