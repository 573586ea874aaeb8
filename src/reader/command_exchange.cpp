#include "reader/command_exchange.h"

#include "base/messages.h"
#include "reader/reader_protocol.h"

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
        return InStep(sent.error(), {}, kMsgInterfaceError, CommandName(command));
    }
    std::optional<std::string> other;
    const std::optional<std::string> line =
        request.accepts ? link_.WaitForReply(request.timeoutMs, request.accepts, &other)
                        : link_.WaitForReply(request.timeoutMs);
    const bool replied = line.has_value();
    if (!replied && other && request.wrongReplyMessage) {
        console_.ShowTransmitted(command);
        return InStep(Error(0, "the reader replied \"" + *other + "\""), {}, *request.wrongReplyMessage,
                      CommandName(command));
    }
    if (!replied && request.timeoutMessage) {
        Error silent(ETIMEDOUT, "no reply to " + CommandName(command) + " within " +
                                    std::to_string(request.timeoutMs) + " ms");
        return InStep(std::move(silent), {}, *request.timeoutMessage, CommandName(command));
    }
    std::string reply;
    if (replied) {
        // The reply reads as the console shows a line, whether or not the display is paused: a
        // paused display must not change what an operation compares.
        reply = *line + "\r\n";
    }
    console_.ShowTransmitted(command);
    if (request.refresh) {
        RefreshDisplay();
    }
    return reply;
}

std::string CommandExchange::FailedToSendMessage() const {
    return kMsgFailedToSendAt + link_.PortName();
}

void CommandExchange::RefreshDisplay() {
    host_.Refresh();
    host_.UpdateData(false);
}

} // namespace ostrel
