// How a reader command of `ostrel` reports the end of its operation: the message on stderr as the window
// would show it, the exit status, and the one --json object.
#pragma once

#include "base/json_text.h"
#include "cli/cli_context.h"
#include "reader/reader_operations.h"

#include <functional>
#include <string>

namespace ostrel::cli {

// A reader operation's end as the command reports it: the outcome, and after a stop the state the reader
// is left in and the command that finishes the job.
struct ReaderEnd {
    OperationResult outcome;
    std::string recovery; // empty unless a stop left the work unfinished
};

// Shows how an operation ended, as the window would: the success message (when it has one) or the
// failure with its cause, on stderr.
void ShowOutcome(CliContext& ctx, const OperationResult& outcome);

// 0 on success, 2 after a usage error found once the arguments were parsed, else 1.
int ExitCodeOf(const CliContext& ctx, const OperationResult& outcome);

// The --json object of a reader command: "ok", what add puts in (the command's own members, null when
// not known), "recovery" (the command that finishes a stopped run, else null) and "error" (null exactly
// when the exit status is 0: the operation's failure, else a traffic log that could not be written).
// Nothing without json.
void PrintResult(CliContext& ctx, bool json, const ReaderEnd& end,
                 const std::function<void(JsonObject&)>& add = {});

} // namespace ostrel::cli
