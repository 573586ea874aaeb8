// The folders the programs ask the system for: the running program's own folder, and the current user's
// own folders where the system names them: the folder a program keeps its settings in for this user (on
// Windows %APPDATA%\Ostrel Terminal, roaming with the user's profile), and the user's documents (where a
// file dialog opens unless told otherwise). On a Unix the program keeps its settings in the folder it
// starts in and a file dialog opens in the working directory, so neither is named there.
#pragma once

#include <optional>
#include <string>

namespace ostrel {

// The per-user folder for the settings file (not created here); nothing where the system names none.
std::optional<std::string> UserSettingsFolder();

// The user's documents folder; nothing where the system names none.
std::optional<std::string> UserDocumentsFolder();

// The folder of the running program's file; nothing when the system does not say.
std::optional<std::string> ProgramFolder();

} // namespace ostrel
