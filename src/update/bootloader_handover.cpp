#include "update/bootloader_handover.h"

#include "platform/ticks.h"

#include <cctype>
#include <string>

namespace ostrel {

namespace {

bool Contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

bool IsWordChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
}

std::string Upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

// The processor one word of a version reply names, if any.
std::optional<TargetProcessor> ProcessorOfWord(const std::string& word) {
    for (const char* name : {"STM32F401", "STM32L401"}) {
        if (word.rfind(name, 0) == 0) {
            return TargetProcessor::Stm32F401;
        }
    }
    if (word.rfind("STM32L452", 0) == 0) {
        return TargetProcessor::Stm32L452;
    }
    if (word == kIdF401 || word == kIdL401) {
        return TargetProcessor::Stm32F401;
    }
    if (word == kIdL452) {
        return TargetProcessor::Stm32L452;
    }
    return std::nullopt;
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

// What the talk with the application came to.
struct ApplicationTalk {
    std::optional<std::string> version; // the answer to "VER"
    bool stopped = false;               // a stop request cut the talk short
    bool wrongTarget = false;           // the answer to "VER" names the other processor: no "FLASH"
    bool flashSent = false;
};

// Asks the application to restart into its bootloader. Its answers are only looked for, never judged,
// except the processor that the answer to "VER" may name.
ApplicationTalk TalkToApplication(SerialLink& serial, const HandoverOptions& options, std::stop_token stop,
                                  const std::function<void()>& handingOver) {
    ApplicationTalk talk;
    const auto send = [&](const std::string& command) {
        if (options.sent) {
            options.sent(command);
        }
        serial.SendToReader(command);
    };
    if (options.vroxChannel) {
        send(kCmdVroxChannel + std::to_string(*options.vroxChannel) + "\r");
        Sleep(kChannelMs);
    }
    bool answered = false;
    for (int probe = 0; probe < kProbeAttempts && !answered; ++probe) {
        if (stop.stop_requested()) {
            talk.stopped = true;
            return talk;
        }
        PurgeSerial(serial);
        Sleep(kSettleMs);
        send(kCmdProbe);
        answered = serial.WaitForReply(kProbeWaitMs).has_value();
    }
    if (!answered) {
        return talk;
    }
    PurgeSerial(serial);
    Sleep(kSettleMs);
    send(kCmdVersion);
    talk.version = serial.WaitForReply(kVersionWaitMs);
    if (!talk.version) {
        return talk;
    }
    // Checked before the pause, so that a refusal costs no time; the bytes sent stay the same.
    const auto named = ProcessorNamedBy(*talk.version);
    if (named && *named != options.target) {
        talk.wrongTarget = true;
        return talk;
    }
    Sleep(kBeforeFlashMs);
    if (stop.stop_requested()) {
        talk.stopped = true;
        return talk;
    }
    if (handingOver) {
        handingOver();
    }
    PurgeSerial(serial);
    send(options.bootloaderMode ? kCmdFlashBootloader : kCmdFlash);
    talk.flashSent = true;
    if (serial.WaitForReply(kFlashWaitMs)) {
        serial.StopReceiveThread();
    }
    Sleep(kRestartMs);
    return talk;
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

std::optional<TargetProcessor> ProcessorNamedBy(std::string_view versionReply) {
    std::optional<TargetProcessor> named;
    size_t pos = 0;
    while (pos < versionReply.size()) {
        if (!IsWordChar(versionReply[pos])) {
            ++pos;
            continue;
        }
        size_t end = pos;
        while (end < versionReply.size() && IsWordChar(versionReply[end])) {
            ++end;
        }
        if (const auto processor = ProcessorOfWord(Upper(versionReply.substr(pos, end - pos)))) {
            if (named && *named != *processor) {
                return std::nullopt; // both named: the bootloader's identification decides
            }
            named = processor;
        }
        pos = end;
    }
    return named;
}

HandoverResult HandOverToBootloader(SerialLink& serial, BootloaderLink& link, const HandoverOptions& options,
                                    std::stop_token stop,
                                    const std::function<void(uint32_t connectedAtMs)>& connected,
                                    const std::function<void()>& handingOver) {
    HandoverResult result;
    auto line = PreparePort(serial, options.applicationBaud);
    if (!line) {
        result.status = HandoverStatus::NoPortAccess;
        return result;
    }
    result.applicationLine = *line;

    const ApplicationTalk talk = TalkToApplication(serial, options, stop, handingOver);
    result.versionReply = talk.version;
    if (talk.version) {
        result.versionProcessor = ProcessorNamedBy(*talk.version);
    }
    result.flashSent = talk.flashSent;
    if (talk.wrongTarget) {
        result.status = HandoverStatus::WrongTargetFromVersion;
        return result;
    }
    if (talk.stopped) {
        result.status = HandoverStatus::Cancelled;
        return result;
    }
    if (!talk.flashSent && handingOver) {
        // No application took "FLASH": the reader is looked for in its bootloader.
        handingOver();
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

    bool stopped = false;
    if (!Connect(link, stop, stopped)) {
        link.StopDownloadReadThread();
        result.status = stopped ? HandoverStatus::Cancelled : HandoverStatus::ConnectFailed;
        return result;
    }
    result.bootloaderAnswered = true;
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
