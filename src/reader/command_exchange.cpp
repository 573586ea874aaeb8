#include "reader/command_exchange.h"

#include "base/messages.h"
#include "reader/reader_protocol.h"

namespace ostrel {

CommandExchange::Status CommandExchange::Run(const Request& request, std::string& reply) {
    reply.clear();
    const std::string command(request.command);
    if (onSend_) {
        onSend_(command);
    }
    if (!link_.SendToReader(command)) {
        host_.ErrorBox(kMsgInterfaceError);
        return Status::Ended;
    }
    const std::optional<std::string> line = link_.WaitForReply(request.timeoutMs);
    const bool replied = line.has_value();
    if (!replied && request.timeoutMessage) {
        host_.ErrorBox(*request.timeoutMessage);
        return Status::Ended;
    }
    if (replied) {
        // The reply reads as the console shows a line, whether or not the display is paused: a
        // paused display must not change what an operation compares.
        reply = *line + "\r\n";
    }
    console_.ShowTransmitted(command);
    if (request.refresh) {
        RefreshDisplay();
    }
    return replied ? Status::Replied : Status::TimedOut;
}

std::string CommandExchange::FailedToSendMessage() const {
    return kMsgFailedToSendAt + link_.PortName();
}

void CommandExchange::RefreshDisplay() {
    host_.Refresh();
    host_.UpdateData(false);
}

} // namespace ostrel
