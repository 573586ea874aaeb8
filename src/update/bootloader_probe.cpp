#include "update/bootloader_probe.h"

#include "platform/ticks.h"
#include "update/bootloader_connect.h"
#include "update/bootloader_link.h"
#include "update/update_session.h"

namespace ostrel {

BootloaderProbeResult ProbeBootloader(SerialLink& serial, uint32_t downloadBaud, std::stop_token stop) {
    BootloaderProbeResult result;
    ComSettings kept;
    if (!serial.GetCommState(kept)) {
        result.outcome = BootloaderProbe::NoPort;
        return result;
    }
    ComSettings download = kept;
    download.BaudRate = downloadBaud;
    if (!serial.SetCommState(download)) {
        result.outcome = BootloaderProbe::NoPort;
        return result;
    }
    if (serial.ReceiveThreadRunning()) {
        serial.StopReceiveThread();
    }
    BootloaderLink link([&serial] { return serial.Port(); });
    link.StartDownloadReadThread();
    // A slow bootloader (a reader answering late, a network port) is found as well: the Connects are
    // bounded, and Identify waits for the round trip the contact measured.
    const UpdateWaits waits;
    const BootloaderContact contact = ConnectBootloader(link, waits, kProbeConnectAttempts, stop);
    if (contact.stopped) {
        result.outcome = BootloaderProbe::Stopped;
    }
    if (contact.connected) {
        result.outcome = BootloaderProbe::Bootloader;
        Sleep(kConnectedMs);
        link.Purge();
        (void)link.SendBootloaderCommand(kCmdIdentify); // a failed send shows as the missing reply
        if (link.WaitForBootloaderReply(ReplyWindow(waits.identifyWaitMs, contact.roundTripMs)) ==
            BootloaderReply::Data) {
            result.identified = true;
            result.text = link.IdentificationText();
        }
    }
    link.StopDownloadReadThread();
    // The probe reports what it found; a port that refuses its settings fails its next use, with its reason.
    (void)GiveLineBack(serial, kept); // see above: the next use names the port's reason
    return result;
}

std::optional<TargetProcessor> ProcessorIdentifiedBy(std::string_view identification) {
    std::optional<TargetProcessor> named;
    for (const ProcessorInfo& info : kProcessors) {
        for (const char* mark : info.marks) {
            if (*mark == '\0' || identification.find(mark) == std::string_view::npos) {
                continue;
            }
            if (named && *named != info.processor) {
                return std::nullopt;
            }
            named = info.processor;
        }
    }
    return named;
}

} // namespace ostrel
