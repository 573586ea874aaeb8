#include "update/update_texts.h"

#include "base/messages.h"

#include <cstdio>
#include <iterator>

namespace ostrel {

namespace {

// The clock counts minutes of 59 940 ms and seconds of 999 ms, so it runs 0.1 % fast; kept as the
// dialog has always shown it, so that update times stay comparable.
constexpr uint32_t kMsPerMinute = 59940;
constexpr uint32_t kMsPerSecond = 999;

} // namespace

std::optional<std::string> DownloadStatusText(int code) {
    if (code >= 0 && code < static_cast<int>(std::size(kUpdateStatusTexts))) {
        return kUpdateStatusTexts[code];
    }
    if (code == kStatusVerifyFailed) {
        return kUpdateStatusVerifyFailed;
    }
    return std::nullopt;
}

std::string ElapsedTimeText(uint32_t elapsedMs) {
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u", (elapsedMs / kMsPerMinute) % 60,
                  (elapsedMs / kMsPerSecond) % 60);
    return text;
}

std::string ImageCheckText(HexParseResult result, size_t line) {
    std::string text = HexParseResultText(result);
    if (line != 0) {
        text += kMsgAtLine + std::to_string(line);
    }
    return text;
}

std::string ImageCheckText(const ImageCheck& image) {
    return ImageCheckText(image.result, image.line);
}

namespace {

// Where a worker that gave up stopped, in words, named from what the bootloader did at the step that
// gave up: no reply at all, or a NACK to each try.
std::string DownloadStopText(const UpdateEnd& end) {
    const bool silent = end.fault == DownloadFault::StoppedAnswering;
    const bool refused = end.fault == DownloadFault::Refused;
    switch (end.download) {
    case DownloadResult::Complete:
        return "complete";
    case DownloadResult::Stopped:
        return "stopped before it was done";
    case DownloadResult::ImageRefused:
        return "the image was refused";
    case DownloadResult::EraseFailed:
        return silent    ? "the bootloader stopped answering (no reply to Erase after every retry)"
               : refused ? "the bootloader refused the erase (NACK to every Erase)"
                         : "the bootloader did not erase the flash";
    case DownloadResult::WriteFailed:
        return silent    ? "the bootloader stopped answering (no reply to a block after every retry)"
               : refused ? "the bootloader refused the writes (NACK to a block after every retry)"
                         : "a block was not taken after every retry";
    case DownloadResult::VerifyFailed:
        return silent ? "the bootloader stopped answering (no reply to Verify after every retry)"
                      : "the bootloader did not confirm the written image";
    case DownloadResult::ConnectFailed:
        return "the bootloader stopped answering (no ACK to Connect)";
    }
    return {};
}

// text as a sentence of its own: its first letter capitalised and a full stop after it.
std::string Sentence(std::string text) {
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') {
        text[0] = static_cast<char>(text[0] - 'a' + 'A');
    }
    return text + ".";
}

// The command before "FLASH" came back as itself: no reader answers on the line.
constexpr const char* kMsgEchoingLine = "The line echoes what is sent: no reader answers on it.";
// The application refused VER or FLASH with its error mark: + the command (+ ": " + the reply).
constexpr const char* kMsgReaderRefused = "The reader refused ";
// The firmware was written and started, but the port did not go back to the application's rate: + the
// port's reason, which names the rate.
constexpr const char* kMsgLineNotRestored = "The port did not go back to the reader's rate after the update:";

Error Failure(const char* step, std::string message, std::string cause = {}) {
    Error error(0, std::move(cause));
    error.step = step;
    error.message = std::move(message);
    return error;
}

} // namespace

std::string UpdateEndMessage(const UpdateEnd& end) {
    switch (end.outcome) {
    case UpdateOutcome::Complete:
        return {};
    case UpdateOutcome::LineNotRestored:
        // The firmware is in; the way back to the application's rate failed: the port's reason names it.
        return std::string(kMsgLineNotRestored) + " " + (end.lineError ? end.lineError->text : std::string());
    case UpdateOutcome::UnexpectedReply:
        return end.echoed ? std::string(kMsgEchoingLine)
                          : kMsgReaderRefused + end.unexpectedCommand + ": " + end.unexpectedLine;
    case UpdateOutcome::Failed:
        // A lost port is said as such. The status line says where the worker failed; a bootloader that
        // fell silent before the erase has no status line of its own.
        if (end.portLost) {
            return Headline(*end.portLost);
        }
        // A bootloader that fell silent or refused each try says so: the status line alone ("Programming
        // Failed") cannot tell the two apart.
        if (end.download == DownloadResult::ConnectFailed) {
            return kMsgBootloaderStoppedAnswering;
        }
        if (end.fault == DownloadFault::StoppedAnswering || end.fault == DownloadFault::Refused) {
            return Sentence(DownloadStopText(end));
        }
        return {};
    case UpdateOutcome::Cancelled:
        return {};
    case UpdateOutcome::CannotOpenFile: {
        std::string text = kMsgCantOpenDownloadFile;
        if (!end.image.path.empty()) {
            text += " " + end.image.path;
        }
        return !end.image.unreadable || end.image.unreadable->text.empty()
                   ? text
                   : text + ": " + end.image.unreadable->text;
    }
    case UpdateOutcome::ImageRejected:
        return kMsgImageRejected + ImageCheckText(end.image);
    case UpdateOutcome::NoPortAccess:
        // A refusal before anything was sent has its own words, the same in every front end; a rate the
        // port would not take keeps the port's reason.
        if (end.refusal) {
            return Describe(*end.refusal);
        }
        return end.portError ? std::string(kMsgNoPortAccess) + " (" + end.portError->text + ")"
                             : std::string(kMsgNoPortAccess);
    case UpdateOutcome::NotStarted:
        return kMsgNotStarted;
    case UpdateOutcome::ConnectFailed:
        return kMsgFailedConnect;
    case UpdateOutcome::NoBootloaderCommunication:
        return kMsgNoBootloaderCommunication;
    case UpdateOutcome::WrongTarget:
        return kMsgWrongTarget;
    case UpdateOutcome::WrongTargetFromVersion:
        return std::string(kMsgWrongTarget) + " " + kMsgWrongTargetFromVersion + ProcessorName(end.target) +
               ": " + end.versionReply;
    }
    return {};
}

std::optional<Error> UpdateFailure(const UpdateEnd& end, const std::string& status) {
    switch (end.outcome) {
    case UpdateOutcome::Complete:
        return std::nullopt;
    case UpdateOutcome::LineNotRestored: {
        // The port's own reason ("did not confirm 38400 baud") as the cause; what VER said after Start is
        // part of it, so the user knows whether the new firmware answered at all.
        const std::string cause =
            end.lineError ? end.lineError->text : std::string("the port refused the line");
        return Failure("give line back", kMsgLineNotRestored,
                       cause + (end.versionAfter ? "; VER answered \"" + *end.versionAfter + "\" after Start"
                                                 : std::string("; no answer to VER after Start")));
    }
    case UpdateOutcome::UnexpectedReply:
        return Failure("hand-over",
                       end.echoed ? std::string(kMsgEchoingLine) : kMsgReaderRefused + end.unexpectedCommand,
                       end.unexpectedCommand + " came back as \"" + end.unexpectedLine + "\"");
    case UpdateOutcome::Failed:
        if (end.portLost) {
            // The port went, not the bootloader: the loss is what the user reads first.
            Error lost = *end.portLost;
            lost.step = "download";
            return lost;
        }
        return Failure("download", status.empty() ? std::string("the update failed") : status,
                       DownloadStopText(end));
    case UpdateOutcome::Cancelled:
        return Failure("download", "cancelled");
    case UpdateOutcome::CannotOpenFile:
        // The read's own error, errno and the system's words kept, with the message a user reads.
        return InStep(end.image.unreadable.value_or(Error()), "read image",
                      std::string(kMsgCantOpenDownloadFile) + " " + end.image.path, end.image.path);
    case UpdateOutcome::ImageRejected: {
        Error error = Failure("check image", kMsgImageRejected + end.image.path, ImageCheckText(end.image));
        error.subject = end.image.path;
        return error;
    }
    case UpdateOutcome::NoPortAccess:
        if (end.refusal) {
            return *end.refusal;
        }
        if (end.portError) {
            // The port's own reason ("did not confirm 115200 baud") as the cause under the headline.
            return InStep(*end.portError, "set line", kMsgNoPortAccess);
        }
        return Failure("open port", kMsgNoPortAccess);
    case UpdateOutcome::NotStarted:
        // A Start the port would not send: the loss is the cause, not the new firmware.
        return Failure("start", kMsgNotStarted,
                       end.portLost ? Headline(*end.portLost) : std::string("no answer to VER after Start"));
    case UpdateOutcome::ConnectFailed:
        return Failure("hand-over", kMsgFailedConnect, "the bootloader never acknowledged Connect");
    case UpdateOutcome::NoBootloaderCommunication:
        return Failure("hand-over", kMsgNoBootloaderCommunication, "the bootloader did not identify itself");
    case UpdateOutcome::WrongTarget:
        return Failure("hand-over", kMsgWrongTarget, "the bootloader belongs to the other processor");
    case UpdateOutcome::WrongTargetFromVersion:
        return Failure("hand-over",
                       std::string(kMsgWrongTarget) + " " + kMsgWrongTargetFromVersion +
                           ProcessorName(end.target),
                       "VER replied \"" + end.versionReply + "\"");
    }
    return std::nullopt;
}

} // namespace ostrel
