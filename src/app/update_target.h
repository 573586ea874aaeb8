// What the update dialog does when the reader is another processor than the chosen one ("Wrong target
// selected !"): the processor the reader itself names (its answer to VER, or its bootloader's
// identification) and the words that tell the user which was chosen, which the reader is and what to do.
// Both windows only show what the dialog decides with these.
#pragma once

#include "update/target_processor.h"
#include "update/update_session.h"

#include <optional>
#include <string>

namespace ostrel {

// The processor the reader named when the update was refused for the wrong target: the one VER's answer
// names (WrongTargetFromVersion; kProcessors maps the answer's words), or the one its bootloader's
// identification names (WrongTarget). Nothing for any other end, or when the reader named none (or the
// chosen one after all).
std::optional<TargetProcessor> TargetTheReaderNames(const UpdateEnd& end);

// The refusal's message where the dialog shows its target choice: both processors and what to do, with
// the reader's own one preselected.
std::string WrongTargetGuidance(TargetProcessor chosen, TargetProcessor named);

// The status line while the dialog, whose target choice is hidden, runs the update again for the
// processor the reader named.
std::string TargetTakenStatus(TargetProcessor named);

} // namespace ostrel
