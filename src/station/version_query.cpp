#include "station/version_query.h"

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
    {
        std::lock_guard lock(mutex_);
        lines_.clear();
        listening_ = true;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::optional<std::string> reply;
    if (link.SendToReader(kCmdVersionLine)) {
        std::unique_lock lock(mutex_);
        size_t seen = 0;
        while (!reply) {
            arrived_.wait_until(lock, deadline, [&] { return lines_.size() > seen; });
            if (lines_.size() <= seen) {
                break; // the deadline passed
            }
            for (; seen < lines_.size() && !reply; ++seen) {
                if (IsVersionReply(lines_[seen])) {
                    reply = lines_[seen];
                }
            }
            if (seen >= kMaxLinesPerQuery) {
                break;
            }
        }
    }
    std::lock_guard lock(mutex_);
    listening_ = false;
    lines_.clear();
    return reply;
}

} // namespace ostrel
