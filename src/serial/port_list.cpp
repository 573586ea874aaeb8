#include "serial/port_list.h"

#include "platform/port_enum.h"

#include <algorithm>
#include <cctype>

namespace ostrel {
namespace {

int CompareNoCase(const std::string& a, const std::string& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const int x = std::tolower(static_cast<unsigned char>(a[i]));
        const int y = std::tolower(static_cast<unsigned char>(b[i]));
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

} // namespace

void PortList::ResetContent() {
    entries_.clear();
    selection_ = -1;
}

int PortList::AddString(const std::string& text) {
    auto it =
        std::upper_bound(entries_.begin(), entries_.end(), text,
                         [](const std::string& a, const std::string& b) { return CompareNoCase(a, b) < 0; });
    const int index = static_cast<int>(it - entries_.begin());
    entries_.insert(it, text);
    if (selection_ >= index) {
        ++selection_;
    }
    return index;
}

int PortList::FindStringExact(const std::string& text) const {
    for (size_t i = 0; i < entries_.size(); ++i) {
        if (CompareNoCase(entries_[i], text) == 0) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void PortList::SetCurSel(int index) {
    selection_ = (index >= 0 && index < GetCount()) ? index : -1;
}

std::string PortList::SelectedText() const {
    return selection_ >= 0 ? entries_[static_cast<size_t>(selection_)] : std::string();
}

int EnumerateComPorts(std::string& list) {
    for (const std::string& name : ListAllPorts()) {
        if (name.empty() || name.find(';') != std::string::npos) {
            continue; // a ";" would split the name when the list is read back
        }
        // Already listed as an entry: the name must stand between separators.
        const std::string entry = name + ";";
        const bool present = list.rfind(entry, 0) == 0 || list.find(";" + entry) != std::string::npos;
        if (!present) {
            list.insert(0, entry);
        }
    }
    return 1;
}

bool FillComPortList(PortList& ports) {
    std::string list;
    EnumerateComPorts(list);
    ports.ResetContent();
    for (;;) {
        const size_t semi = list.find(';');
        if (semi == std::string::npos || semi == 0) {
            break;
        }
        ports.AddString(list.substr(0, semi));
        list.erase(0, semi + 1);
    }
    return true;
}

} // namespace ostrel
