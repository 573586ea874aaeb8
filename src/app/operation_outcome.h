// How the window tells the user how a reader operation ended: the success message in the plain box,
// a failure with its fixed text and, on a line of its own, its cause. One place, so that the window
// and the tests that stand in for it show the same boxes.
#pragma once

#include "base/result.h"
#include "platform/host.h"
#include "reader/reader_operations.h"

namespace ostrel {

// A failure: a result the reader gave (Error::isResult: a setup error, a tag that did not take the
// data) in the plain box as results are told, any other failure in the error box; both with Describe.
void ShowFailure(DialogHost& host, const Error& error);

// The success message in the plain box (nothing when it is empty), or the failure (ShowFailure).
// Returns whether the operation succeeded.
bool ShowOperationOutcome(DialogHost& host, const OperationResult& outcome);

} // namespace ostrel
