// The toolkit-neutral control models every dialog keeps its widget states in: a plain control (a
// check box, radio button, edit field, label, button or group frame) and a drop-down list. The views
// copy them to and from their widgets through data exchange; nothing here knows a toolkit.
#pragma once

#include <string>
#include <vector>

namespace ostrel {

// One control as the user sees it. What text means depends on the widget: the label of a button,
// check box, radio button or group frame, the content of an edit field or label.
struct Control {
    std::string text;
    bool checked = false; // check boxes and radio buttons
    bool enabled = true;
    bool visible = true;

    bool operator==(const Control&) const = default;
};

// A drop-down list: its entries, at most one selected, and the control's enabled and visible states.
// A sorted list keeps its entries in case-insensitive text order, as a sorted list box does; an
// unsorted one keeps them in the order added. An entry may carry a detail that the list shows beside
// it (a port's description); the entry's text alone is what callers select, find and store.
class ListControl {
  public:
    enum class Order { Sorted, AsAdded };

    explicit ListControl(Order order = Order::Sorted) : order_(order) {}

    // Removes every entry and the selection.
    void ResetContent();
    // Adds text at its sorted place (or at the end), with detail shown beside it (empty: none); returns
    // its index. A selected entry stays selected.
    int AddString(const std::string& text, const std::string& detail = {});
    // Index of the first entry equal to text, ignoring case as the list box compares; -1 when absent.
    int FindStringExact(const std::string& text) const;
    // Selects entry index; an index outside the entries (-1 among them) clears the selection.
    void SetCurSel(int index);
    // The selected index, or -1.
    int GetCurSel() const { return selection_; }
    // The selected entry's text; empty when nothing is selected.
    std::string SelectedText() const;
    int GetCount() const { return static_cast<int>(entries_.size()); }
    const std::vector<std::string>& Entries() const { return entries_; }
    // What the list shows for entry index: its text, with its detail in brackets after it when it has
    // one ("ttyUSB0 (FT232R USB UART)"). Empty for an index outside the entries.
    std::string DisplayText(int index) const;

    bool enabled = true;
    bool visible = true;

    bool operator==(const ListControl&) const = default;

  private:
    Order order_;
    std::vector<std::string> entries_;
    std::vector<std::string> details_; // one per entry, in step with entries_
    int selection_ = -1;
};

} // namespace ostrel
