// The "COM Interface:" list as a toolkit-neutral model, and its filling from the system's serial ports.
#pragma once

#include <string>
#include <vector>

namespace ostrel {

// A sorted drop-down list: entries in case-insensitive order, at most one selected.
class PortList {
  public:
    void ResetContent();
    // Inserts text at its sorted place; returns its index.
    int AddString(const std::string& text);
    // Index of the entry equal to text (ignoring case, as the list box compares), or -1.
    int FindStringExact(const std::string& text) const;
    void SetCurSel(int index); // -1 clears the selection
    int GetCurSel() const { return selection_; }
    std::string SelectedText() const; // empty when nothing is selected
    int GetCount() const { return static_cast<int>(entries_.size()); }
    const std::vector<std::string>& Entries() const { return entries_; }

  private:
    std::vector<std::string> entries_;
    int selection_ = -1;
};

// Appends the port names found to list as "NAME;" each, newest first (put in front), skipping names
// already present. Returns 1 when the system's port registry could be read, 0 otherwise.
int EnumerateComPorts(std::string& list);
// Refills the list from EnumerateComPorts; the selection is left empty.
bool FillComPortList(PortList& ports);

} // namespace ostrel
