#include "update/bootloader_handover.h"

#include "base/text.h"
#include "platform/ticks.h"
#include "reader/reply_forms.h"
#include "update/application_reply.h"
#include "update/bootloader_connect.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <string>
#include <utility>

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
        (void)port->Purge(); // a port that fails here fails the next send or wait, with its cause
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
        // The handle no longer answers: the one it had is dropped and the port opened again.
        (void)serial.ClosePort(); // the dead handle goes whatever closing it says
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
    // VER or FLASH came back as itself or with the reader's error mark: the command and the line.
    std::optional<std::pair<std::string, std::string>> unexpected;
    bool echoed = false; // that line was the command itself
};

// Whether the reply to command rules out going on (JudgeReply): the talk records the command and the line.
bool Unexpected(ApplicationTalk& talk, std::string_view command, const std::string& reply) {
    const CommandReply judged = JudgeReply(command, reply);
    if (judged == CommandReply::Answer) {
        return false;
    }
    talk.echoed = judged == CommandReply::Echo;
    talk.unexpected = std::make_pair(std::string(CommandText(command)), reply);
    return true;
}

// Asks the application to restart into its bootloader. Its answers are taken by their form: a tag read
// the reader streams meanwhile is never an answer, the answer to "VER" is a line with words (and names
// the processor, if any), and a command that comes back as itself or with the error mark ends the talk
// before "FLASH" (or after a refused "FLASH", with the application still running).
// The application answers every command line with one line, in order: the answer to the nth line sent
// since the count `base` is the nth answer after it, however late it comes. So a slow reader's late "OK"
// to a probe is never taken for the answer to "VER". Its first answer measures its round trip, and the
// waits for "VER" and "FLASH" are widened by it: a reader known to be slow gets the time it needs. The
// probes together cover a reader that answers within probeCoverMs before the bootloader is looked for.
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
        answered = serial.WaitForReply(waits.probeWaitMs, IsProbeAnswer).has_value();
    }
    if (!answered && firstSent != 0) {
        // The last probe's wait ends before a reader that answers late has spoken: the probe as a whole
        // waits until probeCoverMs after the first one went out.
        const uint64_t spent = GetTickCount64() - firstSent;
        const int left = waits.probeCoverMs - static_cast<int>(std::min<uint64_t>(spent, waits.probeCoverMs));
        answered = left > 0 && serial.WaitForReply(left, IsProbeAnswer).has_value();
    }
    if (!answered) {
        return talk;
    }
    talk.roundTripMs =
        static_cast<uint32_t>(std::min<uint64_t>(GetTickCount64() - firstSent, kMaxRoundTripMs));
    if (options.note && talk.roundTripMs > static_cast<uint32_t>(waits.probeWaitMs)) {
        options.note("the reader answered after " + std::to_string(talk.roundTripMs) +
                     " ms: it is slow, not absent");
    }
    // The answers to the later probes are still on their way: they are let in before "VER" goes out. A
    // reader that takes one line at a time answers each a round trip after the one before. The wait
    // looks at each line after the last probe once, so the count of answers among them (tag reads passed
    // over) says when all have come; a reader that answered fewer costs the wait, nothing more.
    if (probes > 1) {
        uint64_t answers = 0;
        const auto countsAnswers = [&answers, probes](std::string_view line) {
            return IsProbeAnswer(line) && ++answers >= probes;
        };
        const int window = ReplyWindow(waits.probeWaitMs, talk.roundTripMs) * static_cast<int>(probes - 1);
        (void)serial.WaitForReply(window, countsAnswers); // what did not come in time is no answer to VER
    }
    Sleep(kSettleMs);
    if (!send(kCmdVersion)) {
        return talk;
    }
    const auto version =
        serial.WaitForReply(ReplyWindow(waits.versionWaitMs, talk.roundTripMs), IsVersionReply);
    if (!version || Unexpected(talk, kCmdVersion, *version)) {
        return talk;
    }
    talk.version = version;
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
    const char* flash = options.bootloaderMode ? kCmdFlashBootloader : kCmdFlash;
    if (!send(flash)) {
        return talk;
    }
    talk.flashSent = true;
    const auto flashAnswer =
        serial.WaitForReply(ReplyWindow(waits.flashWaitMs, talk.roundTripMs), IsProbeAnswer);
    if (flashAnswer && Unexpected(talk, flash, *flashAnswer)) {
        // The application refused to restart: it runs on, and so does its receive thread.
        return talk;
    }
    if (flashAnswer) {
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
    // A port lost during the hand-over is named as the loss, not as what the next call on it met.
    const uint64_t lossesBefore = serial.PortLosses();
    const auto portReason = [&](const Error& met) {
        return serial.PortLosses() > lossesBefore ? serial.LastLoss() : met;
    };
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
    if (talk.unexpected) {
        result.status = HandoverStatus::UnexpectedReply;
        result.unexpectedCommand = talk.unexpected->first;
        result.unexpectedLine = talk.unexpected->second;
        result.echoed = talk.echoed;
        return result;
    }
    if (talk.stopped) {
        result.status = HandoverStatus::Cancelled;
        return result;
    }
    if (talk.sendError) {
        result.status = HandoverStatus::NoPortAccess;
        result.portError = portReason(*talk.sendError);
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
        result.portError = portReason(set.error());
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
