// The controls a scenario (and a person following the technician's guide) addresses by name, each
// with the Qt widget's object name and the Win32 window's control ID, in one table that both windows'
// drivers read: "click setup" presses the same button in either window.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace ostrel {

struct WindowControlRow {
    const char* name;       // the scenario's word: "setup", "read-db"
    const char* objectName; // the Qt widget's or menu action's object name
    int win32Id;            // the Win32 control ID (resource.h), or the menu command's ID
    bool menu;              // a menu command rather than a control
};

// Every named control; names, object names and IDs are unique.
std::span<const WindowControlRow> WindowControls();

// The row of a scenario name; nullopt when no control has that name.
std::optional<WindowControlRow> FindWindowControl(std::string_view name);

// The keys a scenario presses, with their Win32 virtual-key codes (the Qt driver maps the names).
struct ScenarioKeyRow {
    const char* name; // "Return", "Alt+O"
    int virtualKey;   // VK_RETURN, 'O'
    bool alt;         // held with Alt: a button's access letter (window_labels.h)
};
std::optional<ScenarioKeyRow> FindScenarioKey(std::string_view name);

} // namespace ostrel
