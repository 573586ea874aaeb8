#include "update/bootloader_probe.h"

#include "platform/ticks.h"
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
    bool connected = false;
    for (int attempt = 0; attempt < kProbeConnectAttempts && !connected; ++attempt) {
        if (stop.stop_requested()) {
            result.outcome = BootloaderProbe::Stopped;
            break;
        }
        link.Purge();
        link.SendBootloaderCommand(kCmdConnect);
        connected = link.WaitForBootloaderReply(kConnectReplyMs) == BootloaderReply::Ack;
        if (!connected) {
            Sleep(kConnectPauseMs);
        }
    }
    if (connected) {
        result.outcome = BootloaderProbe::Bootloader;
        Sleep(kConnectedMs);
        link.Purge();
        link.SendBootloaderCommand(kCmdIdentify);
        if (link.WaitForBootloaderReply(kIdentifyWaitMs) == BootloaderReply::Data) {
            result.identified = true;
            result.text = link.IdentificationText();
        }
    }
    link.StopDownloadReadThread();
    GiveLineBack(serial, kept);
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
