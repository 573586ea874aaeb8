// What the window leaves behind when a signal (logout, systemd, kill) ends it during a firmware update:
// the update stops at its next safe point, and this note says where the reader was left and what to do,
// for whoever reads the program's stderr or journal afterwards.
#pragma once

#include "update/update_session.h"

#include <string>

namespace ostrel {

// The note for an update stopped by a signal on port with firmware file (empty: not chosen). A reader
// in its bootloader gets the command that finishes the update; otherwise it says the reader runs its
// application (old or new firmware) and answers commands as before.
std::string UpdateStoppedNote(ReaderLeft left, const std::string& port, const std::string& file);

} // namespace ostrel
