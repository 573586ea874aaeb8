// The settings file "Ostrel Terminal.ini": the reader settings panel kept between runs, one key per
// item in section "settings". Three keys (semimode, calibration, fulliso) are switches edited by hand
// that reveal hidden controls; the program reads them and never writes them.
#pragma once

#include "base/result.h"
#include "panel/panel_state.h"

#include <string>
#include <string_view>

namespace ostrel {

inline constexpr const char* kSettingsFileName = "Ostrel Terminal.ini";
inline constexpr const char* kSettingsSection = "settings";

// Whether text holds a [settings] section header (names compare without case, as the INI reader does):
// what tells a settings file from a HEX file, an empty file or random bytes.
bool HasSettingsSection(std::string_view text);

// The settings file's path in the start directory.
std::string SettingsFilePath(const std::string& startDirectory);

// Reads every key of the settings file's text in the settings table's order into the panel and applies
// the load-time visibility and enable rules (LoadSettings without the file).
void LoadSettingsText(PanelState& panel, std::string_view text);

// The panel as a first start leaves it, without a settings file: every key empty, so every control
// holds the table's default, and the load rules applied.
PanelState DefaultPanel();

// Reads every key in its fixed order into the panel and applies the load-time visibility and enable
// rules. A missing file reads as all keys empty, which gives the defaults. A file that exists but
// cannot be read (ReadIniFile) also loads the defaults, and the read's error is returned.
Status LoadSettings(PanelState& panel, const std::string& path);

// Writes every key but the three hand-edited switches from the panel's current state; every other line
// of the file is kept, and the file is replaced as a whole. Fails, leaving the file as it was, when it
// exists but cannot be read or cannot be written (the window reports nothing; the command-line front
// end may).
Status SaveSettings(const PanelState& panel, const std::string& path);

} // namespace ostrel
