#include "reader/listing_console.h"

#include "platform/ticks.h"

#include <algorithm>
#include <chrono>

namespace ostrel {

ListingConsole::ListingConsole() : lastActivity_(GetTickCount64()) {}

void ListingConsole::OnLineCompleted(const std::string& line) {
    {
        std::lock_guard lock(mutex_);
        text_ += line;
        text_ += "\r\n";
        ++lines_;
        // A line of another form (a tag read during a listing) is kept but does not hold off the quiet:
        // a reader reporting tag reads would otherwise never let the listing end.
        if (quietForm_ && !quietForm_(line)) {
            return;
        }
        ++changes_;
        lastActivity_ = GetTickCount64();
    }
    lineCv_.notify_all();
}

void ListingConsole::OnPortLost(const std::string& reason) {
    {
        std::lock_guard lock(mutex_);
        lossReason_ = reason;
        ++changes_;
    }
    lineCv_.notify_all();
}

std::string ListingConsole::LossReason() const {
    std::lock_guard lock(mutex_);
    return lossReason_;
}

void ListingConsole::SetQuietForm(std::function<bool(std::string_view)> form) {
    std::lock_guard lock(mutex_);
    quietForm_ = std::move(form);
}

void ListingConsole::ClearReceiveText() {
    {
        std::lock_guard lock(mutex_);
        text_.clear();
        lossReason_.clear();
        lines_ = 0;
        ++changes_;
        lastActivity_ = GetTickCount64();
    }
    lineCv_.notify_all();
}

std::string ListingConsole::ReceiveText() const {
    std::lock_guard lock(mutex_);
    return text_;
}

uint64_t ListingConsole::LinesSinceClear() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

QuietWait ListingConsole::WaitUntilQuiet(uint64_t quietMs, uint64_t deadline, std::stop_token stop) const {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (stop.stop_requested()) {
            return QuietWait::kStopped;
        }
        if (!lossReason_.empty()) {
            return QuietWait::kLost;
        }
        // Read under the lock that records a line: lastActivity_ is never newer than now here.
        const uint64_t now = GetTickCount64();
        const uint64_t quietAt = lastActivity_ + quietMs;
        if (now >= quietAt) {
            return QuietWait::kQuiet;
        }
        if (now >= deadline) {
            return QuietWait::kDeadline;
        }
        // Woken early by a line (which moves quietAt on) or by stop; otherwise at the nearer end.
        const uint64_t wakeAt = std::min(quietAt, deadline);
        const uint64_t seen = changes_;
        lineCv_.wait_for(lock, stop, std::chrono::milliseconds(wakeAt - now),
                         [&] { return changes_ != seen; });
    }
}

} // namespace ostrel
