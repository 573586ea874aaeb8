#include "reader/listing_console.h"

#include "platform/ticks.h"

namespace ostrel {

void ListingConsole::OnLineCompleted(const std::string& line) {
    std::lock_guard lock(mutex_);
    text_ += line;
    text_ += "\r\n";
    ++lines_;
    lastActivity_ = GetTickCount64();
}

void ListingConsole::ClearReceiveText() {
    std::lock_guard lock(mutex_);
    text_.clear();
    lines_ = 0;
    lastActivity_ = GetTickCount64();
}

std::string ListingConsole::ReceiveText() const {
    std::lock_guard lock(mutex_);
    return text_;
}

uint64_t ListingConsole::LinesSinceClear() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

uint64_t ListingConsole::QuietForMs() const {
    std::lock_guard lock(mutex_);
    const uint64_t now = GetTickCount64();
    return now > lastActivity_ ? now - lastActivity_ : 0;
}

} // namespace ostrel
