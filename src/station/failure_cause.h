// Why a reader's run failed, as data: a short stable code of the step and the kind of failure
// ("flash/connection-lost", "identify/not-a-reader", "program-tag/verify-mismatch"), or of the whole run
// ("stopped", "locked"), kept beside the human reason so that reports count causes, not sentences that
// carry port names, percentages and addresses. Codes are only ever added, never renamed. Pure.
#pragma once

#include "base/result.h"
#include "station/recipe.h"

#include <string>
#include <string_view>

namespace ostrel {

// The codes of a run that did not fail on its own: stopped (a signal or the operator) and locked (too
// many failures in a row at its position). Reports show them apart from failed readers.
inline constexpr const char* kCauseStopped = "stopped";
inline constexpr const char* kCauseLocked = "locked";

// The cause of a failure of step: "STEP/KIND", KIND from the error's code and words (kCauseStopped for a
// step that was stopped).
std::string FailureCause(StepKind step, const Error& error);

// The cause a failed record's reason names, for records written without one (older programs): the
// step is the reason's first word when it names a step ("flash: ..."), the kind is found as
// FailureCause finds it. "failed" when nothing more is known; never empty.
std::string CauseFromReason(std::string_view reason);

// Whether cause is one of a run that did not fail on its own (stopped or locked).
bool IsStoppedOrLocked(std::string_view cause);

} // namespace ostrel
