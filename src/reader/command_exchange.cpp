#include "reader/command_exchange.h"

#include "base/messages.h"
#include "platform/ticks.h"
#include "reader/reader_protocol.h"
#include "reader/reply_forms.h"

#include <cerrno>

namespace ostrel {

namespace {

// The command as a person reads it in a message: without its CR.
std::string CommandName(std::string_view command) {
    while (!command.empty() && (command.back() == '\r' || command.back() == '\n')) {
        command.remove_suffix(1);
    }
    return std::string(command);
}

} // namespace

Result<std::string> CommandExchange::Run(const Request& request) {
    const std::string command(request.command);
    if (!request.evenWhenStopped && StopRequested()) {
        return InStep(Error(ECANCELED, "the program was asked to end before it was sent"), {},
                      kMsgStoppedBefore + CommandName(command), CommandName(command));
    }
    if (onSend_) {
        onSend_(command);
    }
    if (const Status sent = link_.SendToReader(command); !sent) {
        // A lost port says so itself ("connection to PORT lost: CAUSE"); anything else is the interface.
        return InStep(sent.error(), {}, kMsgInterfaceError, CommandName(command));
    }
    const uint64_t sentAt = GetTickCount64();
    const std::function<bool(std::string_view)> accepts =
        request.accepts ? request.accepts
                        : std::function<bool(std::string_view)>(
                              [&command](std::string_view line) { return IsReplyTo(command, line); });
    std::optional<std::string> other;
    const std::optional<std::string> line = link_.WaitForReply(request.timeoutMs, accepts, &other);
    const bool replied = line.has_value();
    if (!replied) {
        if (std::optional<Error> lost = link_.LossSinceSend()) {
            ShowTransmitted(command);
            return InStep(std::move(*lost), {}, {}, CommandName(command));
        }
    }
    if (!replied && other && request.wrongReplyMessage) {
        ShowTransmitted(command);
        return InStep(Error(0, "the reader replied \"" + *other + "\""), {}, *request.wrongReplyMessage,
                      CommandName(command));
    }
    if (!replied && request.timeoutMessage) {
        Error silent(ETIMEDOUT, "no reply to " + CommandName(command) + " within " +
                                    std::to_string(request.timeoutMs) + " ms");
        // Listened for a little longer: a reader that answers late is slow, not absent, and its reply
        // must not be taken for the next command's.
        if (lateMs_ > 0 && link_.WaitForReply(lateMs_, accepts).has_value()) {
            silent.text += "; the reader answered after " + std::to_string(GetTickCount64() - sentAt) +
                           " ms: it is slow, not absent";
        } else if (std::optional<Error> lost = link_.LossSinceSend()) {
            return InStep(std::move(*lost), {}, {}, CommandName(command));
        }
        return InStep(std::move(silent), {}, *request.timeoutMessage, CommandName(command));
    }
    std::string reply;
    if (replied) {
        // The reply reads as the console shows a line, whether or not the display is paused: a
        // paused display must not change what an operation compares.
        reply = *line + "\r\n";
    }
    ShowTransmitted(command);
    if (request.refresh) {
        RefreshDisplay();
    }
    return reply;
}

std::string CommandExchange::FailedToSendMessage() const {
    return kMsgFailedToSendAt + link_.PortName();
}

void CommandExchange::RefreshDisplay() {
    if (host_ != nullptr) {
        host_->Refresh();
        host_->UpdateData(false);
    }
}

void CommandExchange::ShowTransmitted(std::string_view command) {
    if (console_ != nullptr) {
        console_->ShowTransmitted(command);
    }
}

} // namespace ostrel
