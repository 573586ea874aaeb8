#include "app/operation_outcome.h"

namespace ostrel {

void ShowFailure(DialogHost& host, const Error& error, const OutcomeTitles& titles) {
    // A refusal by the reader is its answer, not a fault of the link: a warning; the rest an error.
    const bool refused = error.isResult;
    const char* caption = titles.failure;
    if (refused && caption == kErrorCaption) {
        caption = kAppCaption;
    }
    host.MessageBox(Describe(error), caption, refused ? MsgIcon::Exclamation : MsgIcon::Error);
}

bool ShowOperationOutcome(DialogHost& host, const OperationResult& outcome, const OutcomeTitles& titles) {
    if (!outcome) {
        ShowFailure(host, outcome.error(), titles);
        return false;
    }
    if (!outcome->empty()) {
        host.MessageBox(*outcome, titles.success, MsgIcon::Information);
    }
    return true;
}

} // namespace ostrel
