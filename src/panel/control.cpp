/*
 * Keeps a list control's entries, their details and its selection in step. AddString finds the
 * insertion place with a case-insensitive upper bound, or appends. It inserts into both vectors at
 * the same index and moves the selection along with it. The text readers return empty for indexes
 * outside the entries.
 */
#include "panel/control.h"

#include "base/text.h"

#include <algorithm>

namespace ostrel {

void ListControl::ResetContent() {
    entries_.clear();
    details_.clear();
    selection_ = -1;
}

int ListControl::AddString(const std::string& text, const std::string& detail) {
    // upper_bound places a new entry after any entry equal to it ignoring case, so "com1" added to
    // "COM1", "COM2" lands at index 1.
    auto it = order_ == Order::AsAdded ? entries_.end()
                                       : std::upper_bound(entries_.begin(), entries_.end(), text,
                                                          [](const std::string& a, const std::string& b) {
                                                              return CompareNoCase(a, b) < 0;
                                                          });
    const int index = static_cast<int>(it - entries_.begin());
    entries_.insert(it, text);
    details_.insert(details_.begin() + index, detail);
    // A selection at or after the insertion point moves down one, so the same entry stays
    // selected; -1 stays -1.
    if (selection_ >= index) {
        ++selection_;
    }
    return index;
}

int ListControl::FindStringExact(const std::string& text) const {
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (CompareNoCase(entries_[i], text) == 0) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void ListControl::SetCurSel(int index) {
    selection_ = (index >= 0 && index < GetCount()) ? index : -1;
}

std::string ListControl::DisplayText(int index) const {
    if (index < 0 || index >= GetCount()) {
        return {};
    }
    const std::string& detail = details_[static_cast<size_t>(index)];
    const std::string& text = entries_[static_cast<size_t>(index)];
    return detail.empty() ? text : text + " (" + detail + ")";
}

std::string ListControl::SelectedText() const {
    return selection_ >= 0 ? entries_[static_cast<size_t>(selection_)] : std::string();
}

} // namespace ostrel
