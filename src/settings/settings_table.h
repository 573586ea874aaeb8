// The reader settings, one row per key of the settings file, in the file's order: the key, the panel
// control(s) it keeps, how a stored value is read back (and what an empty one gives), how it is
// written, and the setup command(s) that send it to the reader. Loading, saving and the setup
// sequence all run over this one table, so a setting's key, default, control and keyword are written
// once. The reader echoes a setting's value without the keyword and its blank: that is the echo offset.
#pragma once

#include "panel/panel_state.h"

#include <array>
#include <string>
#include <string_view>

namespace ostrel {

enum class SettingKind {
    Flag,   // one check box, written "1"/"0"
    Text,   // one field, written as its text; an empty value gives the default text
    Code,   // a radio group stored as one code ("0", "1", "2")
    Button, // a radio group stored as one "1"/"0" key per button; this row is one button's key
    Mask,   // the transponder type boxes as a 16-bit mask, four upper-case hex digits
    Switch, // a hand-edited switch: read, never written
};

// How a check box reads its stored value.
enum class FlagRead {
    OnUnlessZero,  // "0" off; anything else, empty too, on
    OnlyOne,       // "1" on; anything else, empty too, off
    OnUnlessOther, // "1" or empty on; any other value off
};

// A radio group of the panel (a Choice), its button given as the number of its enum value: the one
// way the table reads and selects a group, whatever its enum.
struct ChoiceGroup {
    int (*selected)(const PanelState&) = nullptr;
    void (*select)(PanelState&, int button) = nullptr;
};

template <auto Member> constexpr ChoiceGroup GroupOf() {
    return {[](const PanelState& p) { return static_cast<int>((p.*Member).value); },
            [](PanelState& p, int button) {
                using E = decltype((p.*Member).value);
                (p.*Member).Select(static_cast<E>(button));
            }};
}

struct SettingOption {
    const char* code = nullptr; // the stored value that selects it
    int button = 0;             // the group's button it selects
};

struct SettingItem {
    const char* key = nullptr;
    SettingKind kind = SettingKind::Flag;
    Control PanelState::*control = nullptr; // Flag, Text: the control
    FlagRead flagRead = FlagRead::OnlyOne;  // Flag
    const char* defaultText = "";           // Text: what an empty value gives
    ChoiceGroup group;                      // Code, Button: the radio group
    // Code: the buttons with their codes; unused places are empty. Button: [0] this row's button, and
    // [1] the button a value other than "1" selects when this is the group's first key (which then
    // also selects its own button for an empty value).
    std::array<SettingOption, 3> options{};
    const char* emptyCode = nullptr; // Code: the code an empty value stands for
    const char* otherCode = nullptr; // Code: the code any other value stands for
    bool firstOfGroup = false;       // Button: the group's first key, which always selects a button
    bool semiOnly = false;           // read only while the SEMI mode group is revealed
    // Switch: the one value that turns it on, and the flag it sets (or, with no flag, the visibility
    // of control).
    const char* onValue = nullptr;
    bool PanelState::*flag = nullptr;
    std::array<const char*, 2> keywords{}; // the setup commands that send the value ("AP", "HP")
};

// Every key of the settings file, in the order it is read and written.
const std::array<SettingItem, 36>& SettingsTable();

// The row with this key, or nullptr.
const SettingItem* FindSetting(std::string_view key);
// The row whose value the setup command keyword sends, or nullptr.
const SettingItem* SettingSentBy(std::string_view keyword);

// The value the settings file keeps for item from the panel's state: also the argument its setup
// command sends. Empty for a switch.
std::string SettingValue(const PanelState& panel, const SettingItem& item);

// Applies a stored value (empty when the key is missing) to the panel as the load does.
void ApplySetting(PanelState& panel, const SettingItem& item, const std::string& value);

} // namespace ostrel
