/*
 * Keeps a capped list of entered commands and a browsing cursor for stepping older and newer,
 * saving the unsent draft so that stepping past the newest entry restores it.
 */
#include "app/command_history.h"

namespace ostrel {

void CommandHistory::Add(const std::string& command) {
    position_.reset();
    // Empty commands and an immediate repeat of the last entry are skipped; any Add ends browsing.
    if (command.empty() || (!entries_.empty() && entries_.back() == command)) {
        return;
    }
    entries_.push_back(command);
    if (entries_.size() > kCommandHistoryLimit) {
        entries_.erase(entries_.begin());
    }
}

void CommandHistory::SetEntries(const std::vector<std::string>& entries) {
    entries_.clear();
    for (const std::string& entry : entries) {
        Add(entry);
    }
}

std::optional<std::string> CommandHistory::Older(const std::string& current) {
    if (!position_) {
        if (entries_.empty()) {
            return std::nullopt;
        }
        draft_ = current;
        size_t start = entries_.size() - 1;
        // When the text shown already equals the newest entry, the first step skips to the one
        // before it.
        if (entries_[start] == current && start > 0) {
            --start;
        }
        position_ = start;
        return entries_[start];
    }
    if (*position_ == 0) {
        return std::nullopt;
    }
    --*position_;
    return entries_[*position_];
}

std::optional<std::string> CommandHistory::Newer() {
    if (!position_) {
        return std::nullopt;
    }
    if (*position_ + 1 < entries_.size()) {
        ++*position_;
        return entries_[*position_];
    }
    position_.reset();
    return draft_;
}

} // namespace ostrel
