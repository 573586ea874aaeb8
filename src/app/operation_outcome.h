// How the window tells the user how a reader operation ended: the success message, a failure with its
// fixed text and, on a line of its own, its cause. The icon says which: information for success, a
// warning for a result the reader refused, an error for a failure; the title says what happened. One
// place, so that the window and the tests that stand in for it show the same boxes.
#pragma once

#include "base/messages.h"
#include "base/result.h"
#include "platform/host.h"
#include "reader/reader_operations.h"

namespace ostrel {

// The titles of an operation's boxes ("Reader set up", "Setup failed"). Without them: the application's
// name, and "Error" for a failure.
struct OutcomeTitles {
    const char* success = kAppCaption;
    const char* failure = kErrorCaption;
};

// A failure: a result the reader gave (Error::isResult: a setup error, a tag that did not take the
// data) with a warning, any other failure with an error icon; both with Describe.
void ShowFailure(DialogHost& host, const Error& error, const OutcomeTitles& titles = {});

// The success message with an information icon (nothing when it is empty), or the failure
// (ShowFailure). Returns whether the operation succeeded.
bool ShowOperationOutcome(DialogHost& host, const OperationResult& outcome, const OutcomeTitles& titles = {});

} // namespace ostrel
