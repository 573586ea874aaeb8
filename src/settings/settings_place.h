// Where the window keeps its settings file. In the folder it starts in, as it always has: a folder of
// the user's own, or a portable copy started beside its file. Where that folder is not the user's to
// write (a program folder under C:\Program Files, started from Explorer), in the per-user folder the
// system names for it (UserSettingsFolder): the file is read and written there.
#pragma once

#include <optional>
#include <string>

namespace ostrel {

// The settings file's path for a window started in startDirectory. userFolder: the per-user settings
// folder (nothing: the start folder always, as on Linux). When the per-user folder is chosen it is
// created, and a settings file in the start folder that it does not have yet is copied into it, so
// that hand-set switches beside the program still count. A failed creation or copy is left for the
// save at close to report, with the system's reason.
std::string SettingsFileFor(const std::string& startDirectory, const std::optional<std::string>& userFolder);

} // namespace ostrel
