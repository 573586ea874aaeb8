/*
 * Finds which processor the reader named when an update ended, and words the dialog's messages
 * about it. The named processor comes from the VER reply or from rerunTarget, depending on the
 * outcome.
 */
#include "app/update_target.h"

#include "base/messages.h"
#include "update/bootloader_handover.h"

namespace ostrel {

std::optional<TargetProcessor> TargetTheReaderNames(const UpdateEnd& end) {
    std::optional<TargetProcessor> named;
    if (end.outcome == UpdateOutcome::WrongTargetFromVersion) {
        named = ProcessorNamedBy(end.versionReply);
    } else if (end.outcome == UpdateOutcome::WrongTarget) {
        named = end.rerunTarget;
    }
    // A named processor equal to the chosen target counts as none named, so the caller sees no
    // other processor.
    if (named && *named == end.target) {
        return std::nullopt;
    }
    return named;
}

std::string WrongTargetGuidance(TargetProcessor chosen, TargetProcessor named) {
    // The named processor is put in three places: what the reader is, what is selected now, and
    // what the firmware must be built for.
    return std::string(kMsgWrongTarget) + "\n" + ProcessorName(chosen) +
           " was selected, but the reader is an " + ProcessorName(named) + ". " + ProcessorName(named) +
           " is selected now: choose a firmware file built for the " + ProcessorName(named) +
           " and press \"Update Reader\" again.";
}

std::string TargetTakenStatus(TargetProcessor named) {
    return std::string("The reader is an ") + ProcessorName(named) + ": updating it as one";
}

} // namespace ostrel
