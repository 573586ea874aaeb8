// The panel a reader subcommand works on: the settings file loaded as the window loads it at start-up.
#pragma once

#include "base/result.h"
#include "panel/panel_state.h"

#include <string>

namespace ostrel::cli {

// The step a settings file that cannot be used fails in.
inline constexpr const char* kStepLoadSettings = "load settings";

// The panel as the window would show it after start-up, from settingsPath (empty: "Ostrel Terminal.ini"
// in the working directory; "-": standard input). Fails, after saying why on stderr, when the settings
// file exists but cannot be read, is no settings file, or (unless allowMissing) is missing.
Result<PanelState> LoadPanel(const std::string& settingsPath, bool allowMissing);

} // namespace ostrel::cli
