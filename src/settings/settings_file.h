// The settings file "Ostrel Terminal.ini": the reader settings panel kept between runs, one key per
// item in section "settings". Three keys (semimode, calibration, fulliso) are switches edited by hand
// that reveal hidden controls; the program reads them and never writes them.
#pragma once

#include "panel/panel_state.h"

#include <string>

namespace ostrel {

inline constexpr const char* kSettingsFileName = "Ostrel Terminal.ini";
inline constexpr const char* kSettingsSection = "settings";

// The settings file's path in the start directory.
std::string SettingsFilePath(const std::string& startDirectory);

// Reads every key in its fixed order into the panel and applies the load-time visibility and enable
// rules. A missing file reads as all keys empty, which gives the defaults.
void LoadSettings(PanelState& panel, const std::string& path);

// Writes every key but the three hand-edited switches from the panel's current state. False when the
// file could not be written (the window reports nothing; the command-line front end may).
bool SaveSettings(const PanelState& panel, const std::string& path);

} // namespace ostrel
