#include "station/version_query.h"

#include "reader/command_exchange.h"
#include "reader/reply_forms.h"

#include <cctype>
#include <chrono>
#include <string>

namespace ostrel {
namespace {

constexpr const char* kCmdVersionLine = "VER\r";

} // namespace

bool LooksLikeVersionReply(std::string_view line) {
    while (!line.empty() && line.back() == ' ') {
        line.remove_suffix(1);
    }
    while (!line.empty() && line.front() == ' ') {
        line.remove_prefix(1);
    }
    if (line.empty() || line.front() == '?' || line.front() == '#' || line.front() == '!') {
        return false;
    }
    bool letter = false;
    bool digit = false;
    std::string upper;
    for (const char c : line) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
            return false;
        }
        letter = letter || std::isalpha(u);
        digit = digit || std::isdigit(u);
        upper += static_cast<char>(std::toupper(u));
    }
    const std::string firstWord = upper.substr(0, upper.find(' '));
    if (upper == "VER" || firstWord == "ERR" || firstWord == "ERROR") {
        return false;
    }
    return letter && digit;
}

void VersionQuery::OnLineCompleted(const std::string& line) {
    std::lock_guard lock(mutex_);
    if (!listening_ || lines_.size() >= kMaxLinesPerQuery) {
        return;
    }
    lines_.push_back(line);
    arrived_.notify_all();
}

std::optional<std::string> VersionQuery::Ask(SerialLink& link, int timeoutMs) {
    // Through the reader's one exchange: a lost port ends the wait at once.
    CommandExchange exchange(link);
    CommandExchange::Request request{kCmdVersionLine, timeoutMs, std::string("no reply to VER"), false};
    // Any line but a tag read, the command's echo included: the station judges the line itself, and an
    // echo is how it tells a device that is no reader (which is then sent nothing more).
    request.accepts = IsVersionReply;
    const Result<std::string> reply = exchange.Run(request);
    if (!reply) {
        return std::nullopt;
    }
    std::string line = *reply;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
        line.pop_back();
    }
    return line;
}

} // namespace ostrel
