// The command line's history, as a shell keeps it: the commands sent, oldest first, at most
// kCommandHistoryLimit, a repeat of the newest kept once; Up and Down step through them, and Down past
// the newest gives back what was being typed before the recall began. Pure: no widget, no file.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// How many commands are kept, in the window and across runs.
inline constexpr size_t kCommandHistoryLimit = 100;

class CommandHistory {
  public:
    // Records command as the newest entry and ends a recall. An empty command and a repeat of the
    // newest entry are not recorded again; beyond kCommandHistoryLimit the oldest entry goes.
    void Add(const std::string& command);
    // Replaces the entries (oldest first), e.g. with those remembered from the last run; empty ones and
    // consecutive repeats are dropped and only the newest kCommandHistoryLimit kept. Ends a recall.
    void SetEntries(const std::vector<std::string>& entries);
    const std::vector<std::string>& Entries() const { return entries_; }

    // Up: the entry before the one shown. current is the command line's text; when a recall starts it
    // is kept as the draft, and an entry equal to it is passed over (the line still shows the command
    // just sent). nullopt when there is nothing older: the line stays as it is.
    std::optional<std::string> Older(const std::string& current);
    // Down: the entry after the one shown, or past the newest the draft (and the recall ends). nullopt
    // when no recall is in progress.
    std::optional<std::string> Newer();
    // The user changed the line: the recall ends, and the next Up starts from the newest entry.
    void EndRecall() { position_.reset(); }

  private:
    std::vector<std::string> entries_;
    std::optional<size_t> position_; // the entry shown during a recall
    std::string draft_;              // the line's text when the recall began
};

} // namespace ostrel
