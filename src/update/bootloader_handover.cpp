#include "update/bootloader_handover.h"

#include "platform/ticks.h"

#include <string>

namespace ostrel {

namespace {

bool Contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

void PurgeSerial(SerialLink& serial) {
    if (SerialPort* port = serial.Port()) {
        port->Purge();
    }
}

// Opens the port if needed (and reopens a handle that no longer answers), sets the application rate
// and makes sure the receive thread runs, so that the application's answers are seen. The prepared
// line settings, or nothing when the port cannot be used.
std::optional<ComSettings> PreparePort(SerialLink& serial, uint32_t applicationBaud) {
    const std::string name = serial.PortName();
    if (!serial.IsOpen()) {
        serial.OpenComPort(name);
    }
    ComSettings scratch;
    if (!serial.GetCommState(scratch)) {
        serial.ClosePort();
        serial.OpenComPort(name);
    }
    ComSettings line;
    if (!serial.GetCommState(line)) {
        return std::nullopt;
    }
    line.BaudRate = applicationBaud;
    if (!serial.SetCommState(line)) {
        return std::nullopt;
    }
    if (!serial.ReceiveThreadRunning()) {
        serial.StartReceiveThread();
    }
    PurgeSerial(serial);
    return line;
}

// Asks the application to restart into its bootloader. Its answers are only looked for, never judged.
// The answer to "VER", or nothing; stopped tells whether a stop request cut the talk short.
std::optional<std::string> TalkToApplication(SerialLink& serial, const HandoverOptions& options,
                                             std::stop_token stop, bool& stopped) {
    stopped = false;
    if (options.vroxChannel) {
        serial.SendToReader(kCmdVroxChannel + std::to_string(*options.vroxChannel) + "\r");
        Sleep(kChannelMs);
    }
    bool answered = false;
    for (int probe = 0; probe < kProbeAttempts && !answered; ++probe) {
        if (stop.stop_requested()) {
            stopped = true;
            return std::nullopt;
        }
        PurgeSerial(serial);
        Sleep(kSettleMs);
        serial.SendToReader(kCmdProbe);
        answered = serial.WaitForReply(kProbeWaitMs).has_value();
    }
    if (!answered) {
        return std::nullopt;
    }
    PurgeSerial(serial);
    Sleep(kSettleMs);
    serial.SendToReader(kCmdVersion);
    std::optional<std::string> version = serial.WaitForReply(kVersionWaitMs);
    if (!version) {
        return std::nullopt;
    }
    Sleep(kBeforeFlashMs);
    if (stop.stop_requested()) {
        stopped = true;
        return version;
    }
    PurgeSerial(serial);
    serial.SendToReader(options.bootloaderMode ? kCmdFlashBootloader : kCmdFlash);
    if (serial.WaitForReply(kFlashWaitMs)) {
        serial.StopReceiveThread();
    }
    Sleep(kRestartMs);
    return version;
}

// Connect until the bootloader acknowledges one. True once it has.
bool Connect(BootloaderLink& link, std::stop_token stop, bool& stopped) {
    stopped = false;
    bool connected = false;
    for (int attempt = 0; attempt < kConnectAttempts && !connected; ++attempt) {
        if (stop.stop_requested()) {
            stopped = true;
            return false;
        }
        link.Purge();
        link.SendBootloaderCommand(kCmdConnect);
        connected = link.WaitForBootloaderReply(kConnectReplyMs) == BootloaderReply::Ack;
        Sleep(kConnectPauseMs);
    }
    return connected;
}

// Asks the connected bootloader who it is and judges the answer for the chosen processor.
HandoverStatus Identify(BootloaderLink& link, TargetProcessor target, BootloaderIdentity& identity) {
    link.SendBootloaderCommand(kCmdIdentify);
    switch (link.WaitForBootloaderReply(kIdentifyWaitMs)) {
    case BootloaderReply::Nack:
        // The bootloader does not identify itself: no target check, the write form as the caller had it.
        return HandoverStatus::Ready;
    case BootloaderReply::Data: {
        identity.text = link.IdentificationText();
        link.ClearIdentification();
        identity.identified = true;
        const bool f401 = Contains(identity.text, kIdF401) || Contains(identity.text, kIdL401);
        identity.targetAccepted =
            target == TargetProcessor::Stm32L452 ? Contains(identity.text, kIdL452) : f401;
        identity.binaryWrites = Contains(identity.text, kIdBinaryWrite);
        return identity.targetAccepted ? HandoverStatus::Ready : HandoverStatus::WrongTarget;
    }
    case BootloaderReply::Ack:
    case BootloaderReply::Timeout:
    case BootloaderReply::Failed:
        return HandoverStatus::NoBootloaderCommunication;
    }
    return HandoverStatus::NoBootloaderCommunication;
}

} // namespace

HandoverResult HandOverToBootloader(SerialLink& serial, BootloaderLink& link, const HandoverOptions& options,
                                    std::stop_token stop,
                                    const std::function<void(uint32_t connectedAtMs)>& connected) {
    HandoverResult result;
    auto line = PreparePort(serial, options.applicationBaud);
    if (!line) {
        result.status = HandoverStatus::NoPortAccess;
        return result;
    }
    result.applicationLine = *line;

    bool stopped = false;
    result.versionReply = TalkToApplication(serial, options, stop, stopped);
    if (stopped) {
        result.status = HandoverStatus::Cancelled;
        return result;
    }

    ComSettings download = *line;
    download.BaudRate = options.downloadBaud;
    if (!serial.SetCommState(download)) {
        result.status = HandoverStatus::NoPortAccess;
        return result;
    }
    if (serial.ReceiveThreadRunning()) {
        serial.StopReceiveThread();
    }
    link.StartDownloadReadThread();
    link.Purge();

    if (!Connect(link, stop, stopped)) {
        link.StopDownloadReadThread();
        result.status = stopped ? HandoverStatus::Cancelled : HandoverStatus::ConnectFailed;
        return result;
    }
    Sleep(kConnectedMs);
    if (connected) {
        connected(GetTickCount32());
    }
    link.Purge();

    result.status = Identify(link, options.target, result.identity);
    if (result.status != HandoverStatus::Ready) {
        link.StopDownloadReadThread();
    }
    return result;
}

} // namespace ostrel
