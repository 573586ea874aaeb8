#include "update/bootloader_handover.h"

#include "base/text.h"
#include "platform/ticks.h"
#include "update/bootloader_connect.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <string>

namespace ostrel {

namespace {

bool Contains(const std::string& text, const char* part) {
    return text.find(part) != std::string::npos;
}

bool IsWordChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
}

// The family prefix before a processor's mark in a full part number (STM32F401RET6).
constexpr std::string_view kPartFamily = "STM32";

// The processor one upper-case word of a version reply names, if any: one of its marks alone, or the
// family and the mark at the word's start.
std::optional<TargetProcessor> ProcessorOfWord(std::string_view word) {
    for (const ProcessorInfo& info : kProcessors) {
        for (const char* mark : info.marks) {
            if (*mark == '\0') {
                continue;
            }
            if (word == mark ||
                (word.starts_with(kPartFamily) && word.substr(kPartFamily.size()).starts_with(mark))) {
                return info.processor;
            }
        }
    }
    return std::nullopt;
}

// Whether the identification text carries one of the processor's marks.
bool IdentifiesAs(const std::string& identification, TargetProcessor target) {
    for (const char* mark : ProcessorInfoOf(target).marks) {
        if (*mark != '\0' && Contains(identification, mark)) {
            return true;
        }
    }
    return false;
}

// Drops what the line holds. A port that fails here fails the send or the wait that follows, which
// names the cause.
void PurgeSerial(SerialLink& serial) {
    if (SerialPort* port = serial.Port()) {
        (void)port->Purge();
    }
}

// Opens the port if needed (and reopens a handle that no longer answers), sets the application rate
// and makes sure the receive thread runs, so that the application's answers are seen. The prepared
// line settings, or the port's reason why it cannot be used.
Result<ComSettings> PreparePort(SerialLink& serial, uint32_t applicationBaud) {
    const PortAddress address = serial.Address();
    Status opened;
    if (!serial.IsOpen()) {
        opened = serial.OpenComPort(address);
    }
    ComSettings scratch;
    if (opened && !serial.GetCommState(scratch)) {
        // The handle no longer answers: the one it had is dropped, whatever closing it says.
        (void)serial.ClosePort();
        opened = serial.OpenComPort(address);
    }
    if (!opened) {
        return opened.error();
    }
    ComSettings line;
    if (Status got = serial.GetCommState(line); !got) {
        return got.error();
    }
    line.BaudRate = applicationBaud;
    if (Status set = serial.SetCommState(line); !set) {
        return set.error();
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
    uint32_t roundTripMs = 0;       // from the first probe to the first answer
    std::optional<Error> sendError; // a command the port would not send ended the talk
};

// Asks the application to restart into its bootloader. Its answers are only looked for, never judged,
// except the processor that the answer to "VER" may name.
// The application answers every command line with one line, in order: the answer to the nth line sent
// since the count `base` is line base + n, however late it comes. So a slow reader's late "OK" to a probe
// is never taken for the answer to "VER". Its first answer measures its round trip, and the waits for
// "VER" and "FLASH" are widened by it: a reader known to be slow gets the time it needs.
ApplicationTalk TalkToApplication(SerialLink& serial, const HandoverOptions& options, std::stop_token stop,
                                  const std::function<void()>& handingOver) {
    const UpdateWaits& waits = options.waits;
    ApplicationTalk talk;
    // A command that cannot be sent ends the talk: the reader heard nothing, and the port's reason is
    // what the user is told.
    const auto send = [&](const std::string& command) {
        if (options.sent) {
            options.sent(command);
        }
        if (Status sent = serial.SendToReader(command); !sent) {
            talk.sendError = sent.error();
            return false;
        }
        return true;
    };
    if (options.vroxChannel) {
        if (!send(kCmdVroxChannel + std::to_string(*options.vroxChannel) + "\r")) {
            return talk;
        }
        Sleep(kChannelMs);
    }
    PurgeSerial(serial);
    Sleep(kSettleMs);
    const uint64_t base = serial.LineCount();
    uint64_t probes = 0;
    uint64_t firstSent = 0;
    bool answered = false;
    for (int probe = 0; probe < waits.probeAttempts && !answered; ++probe) {
        if (stop.stop_requested()) {
            talk.stopped = true;
            return talk;
        }
        if (firstSent == 0) {
            firstSent = GetTickCount64();
        }
        if (!send(kCmdProbe)) {
            return talk;
        }
        ++probes;
        answered = serial.WaitForLineCount(base + 1, waits.probeWaitMs).has_value();
    }
    if (!answered) {
        return talk;
    }
    talk.roundTripMs =
        static_cast<uint32_t>(std::min<uint64_t>(GetTickCount64() - firstSent, kMaxRoundTripMs));
    // The answers to the later probes are still on their way: they are let in before "VER" goes out. A
    // reader that takes one line at a time answers each a round trip after the one before.
    for (uint64_t answer = 2; answer <= probes; ++answer) {
        if (!serial.WaitForLineCount(base + answer, ReplyWindow(waits.probeWaitMs, talk.roundTripMs))) {
            break;
        }
    }
    Sleep(kSettleMs);
    const uint64_t beforeVersion = serial.LineCount();
    if (!send(kCmdVersion)) {
        return talk;
    }
    talk.version =
        serial.WaitForLineCount(beforeVersion + 1, ReplyWindow(waits.versionWaitMs, talk.roundTripMs));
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
    const uint64_t beforeFlash = serial.LineCount();
    if (!send(options.bootloaderMode ? kCmdFlashBootloader : kCmdFlash)) {
        return talk;
    }
    talk.flashSent = true;
    if (serial.WaitForLineCount(beforeFlash + 1, ReplyWindow(waits.flashWaitMs, talk.roundTripMs))) {
        serial.StopReceiveThread();
    }
    Sleep(waits.restartMs);
    return talk;
}

// Asks the connected bootloader who it is and judges the answer for the chosen processor.
HandoverStatus Identify(BootloaderLink& link, TargetProcessor target, int waitMs,
                        BootloaderIdentity& identity) {
    (void)link.SendBootloaderCommand(kCmdIdentify); // a failed send shows as the missing reply
    switch (link.WaitForBootloaderReply(waitMs)) {
    case BootloaderReply::Nack:
        // The bootloader does not identify itself: no target check, the write form as the caller had it.
        return HandoverStatus::Ready;
    case BootloaderReply::Data: {
        identity.text = link.IdentificationText();
        link.ClearIdentification();
        identity.identified = true;
        identity.targetAccepted = IdentifiesAs(identity.text, target);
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
        result.portError = line.error();
        return result;
    }
    result.applicationLine = *line;

    const ApplicationTalk talk = TalkToApplication(serial, options, stop, handingOver);
    result.versionReply = talk.version;
    if (talk.version) {
        result.versionProcessor = ProcessorNamedBy(*talk.version);
    }
    result.flashSent = talk.flashSent;
    result.applicationRoundTripMs = talk.roundTripMs;
    if (talk.wrongTarget) {
        result.status = HandoverStatus::WrongTargetFromVersion;
        return result;
    }
    if (talk.stopped) {
        result.status = HandoverStatus::Cancelled;
        return result;
    }
    if (talk.sendError) {
        result.status = HandoverStatus::NoPortAccess;
        result.portError = talk.sendError;
        return result;
    }
    if (!talk.flashSent && handingOver) {
        // No application took "FLASH": the reader is looked for in its bootloader.
        handingOver();
    }

    ComSettings download = *line;
    download.BaudRate = options.downloadBaud;
    if (Status set = serial.SetCommState(download); !set) {
        result.status = HandoverStatus::NoPortAccess;
        result.portError = set.error();
        return result;
    }
    if (serial.ReceiveThreadRunning()) {
        serial.StopReceiveThread();
    }
    link.StartDownloadReadThread();
    link.Purge();

    const BootloaderContact contact =
        ConnectBootloader(link, options.waits, options.waits.connectAttempts, stop, talk.roundTripMs);
    if (!contact.connected) {
        link.StopDownloadReadThread();
        result.status = contact.stopped ? HandoverStatus::Cancelled : HandoverStatus::ConnectFailed;
        return result;
    }
    result.bootloaderAnswered = true;
    result.bootloaderRoundTripMs = contact.roundTripMs;
    Sleep(kConnectedMs);
    if (connected) {
        connected(GetTickCount32());
    }
    link.Purge();

    result.status = Identify(link, options.target,
                             ReplyWindow(options.waits.identifyWaitMs, contact.roundTripMs), result.identity);
    if (result.status != HandoverStatus::Ready) {
        link.StopDownloadReadThread();
    }
    return result;
}

} // namespace ostrel
