// Find in the console, without a toolkit: what matches, where the next match lies, and the hold of the
// console while a match is shown. Both windows search the pane they show through FindInText and keep a
// FindHold; they only move their selection and show the result.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

namespace ostrel {

// A match: where it starts in the text and how long it is, in the text's UTF-16 units (the positions
// both toolkits' text controls count in).
struct TextMatch {
    size_t at = 0;
    size_t length = 0;

    bool operator==(const TextMatch&) const = default;
};

// The next match of what in text, from the selection [selStart, selEnd): forward, the first that starts
// at or after selEnd, else the first from the top; backward, the last that starts before selStart, else
// the last of all (the search wraps round once). Letters match in either case unless matchCase (the
// console holds printable ASCII, so ASCII letters are the ones folded). Nothing when what is empty or
// does not occur.
std::optional<TextMatch> FindInText(std::u16string_view text, std::u16string_view what, size_t selStart,
                                    size_t selEnd, bool forward, bool matchCase);

// Holding the console while a match is shown: the scrollback keeps its lines, so the match stays where
// it was found while lines stream in; closing Find lets it go and the console follows the newest line.
class FindHold {
  public:
    // hold: told true when a match is first shown, false when Find closes.
    explicit FindHold(std::function<void(bool holding)> hold) : hold_(std::move(hold)) {}

    // A search selected a match.
    void Matched();
    // Find closed: the hold ends (said also when nothing was held, which changes nothing).
    void Closed();
    bool Holding() const { return holding_; }

  private:
    std::function<void(bool)> hold_;
    bool holding_ = false;
};

} // namespace ostrel
