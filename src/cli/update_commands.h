// The firmware update commands' decisions that do not need a reader: what `ostrel flash` exits with.
#pragma once

#include "update/update_session.h"

namespace ostrel::cli {

// The exit status for an update's outcome: kExitOk exactly when the new firmware is in and started,
// kExitFailed for every other end. Depends on the outcome alone, never on a text shown for it.
int ExitCodeFor(UpdateOutcome outcome);

} // namespace ostrel::cli
