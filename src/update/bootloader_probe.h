// Whether a reader that does not answer its application's VER waits in its bootloader: the port at the
// download rate, Connect until one is acknowledged, then Identify. Nothing is erased or written, and
// the bootloader goes on waiting for an update. Used before a step that needs the application, so that
// a reader a broken update left behind is told apart from a device that is no reader at all.
#pragma once

#include "serial/serial_link.h"
#include "update/bootloader_handover.h"
#include "update/target_processor.h"

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace ostrel {

// Connect frames the probe sends before the device counts as no bootloader: a bootloader that waits
// answers the first; a few more cover a frame lost on the line (each costs kConnectReplyMs plus
// kConnectPauseMs).
inline constexpr int kProbeConnectAttempts = 6;

enum class BootloaderProbe {
    Bootloader, // a bootloader acknowledged Connect (its identification, if it gave one, is in text)
    Silent,     // nothing acknowledged Connect: no bootloader listens on the port
    NoPort,     // the port could not be switched to the download rate
    Stopped,    // stop was requested before an answer came
};

struct BootloaderProbeResult {
    BootloaderProbe outcome = BootloaderProbe::Silent;
    bool identified = false; // it answered Identify with its text
    std::string text;        // the identification text as it came
};

// Probes serial's open port at downloadBaud. The application's receive thread is stopped on the way;
// afterwards the port is purged, set back to the line settings it had, and the receive thread started
// again, as after an update. Blocks for at most kProbeConnectAttempts Connects and one Identify.
BootloaderProbeResult ProbeBootloader(SerialLink& serial, uint32_t downloadBaud, std::stop_token stop = {});

// The processor a bootloader's identification names by one of its marks (kProcessors); nothing when it
// names none or more than one.
std::optional<TargetProcessor> ProcessorIdentifiedBy(std::string_view identification);

} // namespace ostrel
