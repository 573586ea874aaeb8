/*
 * Classifies the reader application's lines by their form. A probe answer is any line that is not
 * a tag read, and a command's reply is an echo, a refusal or an answer.
 */
#include "update/application_reply.h"

#include "base/text.h"
#include "reader/reader_protocol.h"
#include "reader/reply_forms.h"

namespace ostrel {

bool IsProbeAnswer(std::string_view line) {
    return !IsTagReadForm(line);
}

std::string_view CommandText(std::string_view command) {
    while (!command.empty() && (command.back() == '\r' || command.back() == '\n')) {
        command.remove_suffix(1);
    }
    return command;
}

CommandReply JudgeReply(std::string_view command, std::string_view reply) {
    // Echo is tested first, so an echoed command that also holds the error mark still counts as an
    // echo.
    if (EqualNoCase(Trim(reply), CommandText(command))) {
        return CommandReply::Echo;
    }
    if (reply.find(kReplyErrorMark) != std::string_view::npos) {
        return CommandReply::Refused;
    }
    return CommandReply::Answer;
}

} // namespace ostrel
