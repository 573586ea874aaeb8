// SerialLink's sending and the waits for reply lines: the send point a reply is counted from, and the
// waits that end on a reply, on their time-out, or at once when the port is lost.
#include "base/utf8.h"
#include "base/wire_text.h"
#include "platform/sys_error.h"
#include "platform/ticks.h"
#include "serial/serial_link.h"

#include <algorithm>
#include <cerrno>

namespace ostrel {
namespace {

constexpr const char* kLineErrors = "line errors before the send";
constexpr const char* kNotConnected = "not connected";

} // namespace

// ---------------------------------------------------------------- sending and waiting

Status SerialLink::SendToReader(std::string_view command) {
    // The front ends check what the user gave before this; here nothing outside the rule is ever
    // written, whoever calls.
    if (Status wire = CheckWireCommand("command", command); !wire) {
        return wire;
    }
    return Send(command);
}

Status SerialLink::SendRawBytes(std::string_view characters) {
    // The console's hex input: each character stands for the byte of its code point (U+0000..U+00FF),
    // so every byte the technician typed reaches the line as itself.
    return Send(LowBytes(characters));
}

Status SerialLink::Send(std::string_view command) {
    {
        std::lock_guard lock(mutex_);
        assembler_.Reset();
        lossesAtSend_ = lossesSeen_;
    }
    Error lostWhy;
    {
        std::shared_lock lock(portMutex_);
        if (port_) {
            const Result<LineStatus> status = port_->ClearError();
            if (status) {
                return WriteCommand(command, status->lineErrors);
            }
            lostWhy = status.error();
        }
    }
    // Without its receive thread a port opened here would take the command while nothing reads the
    // reply: the link would look connected and stay deaf. Only a link whose thread runs opens it again.
    if (!receiver_.Started()) {
        std::shared_lock lock(portMutex_);
        if (port_) {
            return PortLostError(address_.DisplayName(), lostWhy);
        }
        return losses_ > 0 ? lastLoss_
                           : Error{ENOTCONN, address_.DisplayName().empty()
                                                 ? std::string(kNotConnected)
                                                 : address_.DisplayName() + " is " + kNotConnected};
    }
    // The port is lost: give it up and try once to open it again by its address.
    const bool reopened = ReopenAfterLoss(false, lostWhy);
    std::shared_lock lock(portMutex_);
    const Error unusable = losses_ > 0 ? lastLoss_ : Error{ENOTCONN, kNotConnected};
    if (!reopened || !port_) {
        return unusable;
    }
    const Result<LineStatus> status = port_->ClearError();
    if (!status) {
        return PortLostError(address_.DisplayName(), status.error());
    }
    return WriteCommand(command, status->lineErrors);
}

Status SerialLink::WriteCommand(std::string_view command, uint32_t lineErrors) {
    {
        std::lock_guard lock(mutex_);
        sentAtLine_ = assembledLines_;
    }
    Status result;
    if (lineErrors != 0) {
        result = Error{0, kLineErrors};
    }
    // Printable ASCII and its line end (checked by SendToReader), or the bytes of hex input.
    const std::string_view bytes = command;
    // One deadline for the whole command: twice its line time plus the stall limit, so a slow line is
    // never cut short while a peer that stopped reading, or takes a byte now and then, cannot hold the
    // caller for longer than that.
    const uint64_t lineTimeMs = bytes.size() * CharacterTimeUs(settings_) / 1000;
    const uint64_t deadline = GetTickCount64() + sendStallMs_ + 2 * lineTimeMs;
    // The whole command in one write: one transfer on a USB adapter and one wake-up of the driver,
    // where a write per byte cost a system call and a hand-off to the line's driver for every byte. A
    // line that stops taking bytes ends it at the deadline.
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    if (Status written = port_->Write(data, bytes.size(), deadline); !written) {
        // The rest would reach the reader as a different command: nothing more is sent.
        (void)port_->ClearError(); // discarded: only lets the next command through a line that stalled
        return written.error().code != 0 ? written : Error{EIO, SysErrorFrom(EIO).text};
    }
    return result;
}

std::optional<std::string> SerialLink::WaitForReply(int timeoutMs) {
    std::unique_lock lock(mutex_);
    const uint64_t losses = lossesAtSend_; // a loss since the send began ends the wait
    if (!lineCv_.wait_for(
            lock, std::chrono::milliseconds(std::max(timeoutMs, 0)),
            [this, losses] { return publishedLines_ > sentAtLine_ || lossesSeen_ != losses; }) ||
        publishedLines_ <= sentAtLine_) {
        return std::nullopt;
    }
    return lastLine_;
}

std::optional<std::string> SerialLink::WaitForReply(int timeoutMs,
                                                    const std::function<bool(std::string_view)>& accepts,
                                                    std::optional<std::string>* other) {
    std::unique_lock lock(mutex_);
    const uint64_t losses = lossesAtSend_; // a loss since the send began ends the wait
    uint64_t checked = sentAtLine_; // lines before this one were looked at (or came before the command)
    std::optional<std::string> reply;
    const auto lookAtNewLines = [&] {
        const uint64_t oldestKept = publishedLines_ - recentLines_.size();
        for (uint64_t n = std::max(checked, oldestKept); n < publishedLines_; ++n) {
            const std::string& line = recentLines_[n - oldestKept];
            if (accepts(line)) {
                reply = line;
                return true;
            }
            if (other != nullptr) {
                *other = line;
            }
        }
        checked = publishedLines_;
        return lossesSeen_ != losses;
    };
    if (!lineCv_.wait_for(lock, std::chrono::milliseconds(std::max(timeoutMs, 0)), lookAtNewLines)) {
        return std::nullopt; // the time-out, or a loss of the port
    }
    return reply;
}

std::optional<Error> SerialLink::LossSinceSend() const {
    {
        std::lock_guard lock(mutex_);
        if (lossesSeen_ == lossesAtSend_) {
            return std::nullopt;
        }
    }
    return LastLoss();
}

std::string SerialLink::LastLine() const {
    std::lock_guard lock(mutex_);
    return lastLine_;
}

std::optional<std::string> SerialLink::WaitForLineCount(uint64_t count, int timeoutMs) {
    std::unique_lock lock(mutex_);
    const uint64_t losses = lossesSeen_; // a loss while it waits ends the wait
    if (!lineCv_.wait_for(
            lock, std::chrono::milliseconds(std::max(timeoutMs, 0)),
            [this, count, losses] { return publishedLines_ >= count || lossesSeen_ != losses; }) ||
        publishedLines_ < count) {
        return std::nullopt;
    }
    return lastLine_;
}

uint64_t SerialLink::LineCount() const {
    std::lock_guard lock(mutex_);
    return publishedLines_;
}

} // namespace ostrel
