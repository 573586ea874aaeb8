/*
 * Turns a reader operation's OperationResult into what the command reports: a message through
 * ctx.host, an exit code, and for --json one object written with OutLine. ShowOutcome, ExitCodeOf
 * and PrintResult each read the same outcome on their own. Only PrintResult also asks the traffic
 * log, so a successful operation can still carry an "error" member in the JSON.
 */
#include "cli/reader_outcome.h"

#include "cli/failure_report.h"
#include "cli/output_lines.h"

#include <optional>

namespace ostrel::cli {
namespace {

// The failure a run's outputs add to a successful operation: a traffic log that could not be written.
std::optional<Error> LateFailure(CliContext& ctx) {
    if (Status logged = ctx.traffic.LogStatus(); !logged) {
        return logged.error();
    }
    return std::nullopt;
}

} // namespace

void ShowOutcome(CliContext& ctx, const OperationResult& outcome) {
    if (outcome) {
        if (!outcome->empty()) {
            ctx.host.AfxMessageBox(*outcome);
        }
        return;
    }
    const Error& error = outcome.error();
    // isResult sends the failure text through the same box a success message uses; any other
    // failure goes to the error box.
    if (error.isResult) {
        ctx.host.AfxMessageBox(FailureText(error));
    } else {
        ctx.host.ErrorBox(FailureText(error));
    }
}

int ExitCodeOf(const CliContext& ctx, const OperationResult& outcome) {
    if (outcome) {
        return kExitOk;
    }
    return ctx.usageError ? kExitUsage : kExitFailed;
}

void PrintResult(CliContext& ctx, bool json, const ReaderEnd& end,
                 const std::function<void(JsonObject&)>& add) {
    if (!json) {
        return;
    }
    const OperationResult& outcome = end.outcome;
    JsonObject object;
    object.Bool("ok", outcome.ok());
    if (add) {
        add(object);
    }
    object.StringOrNull("recovery", end.recovery.empty() ? std::nullopt : std::optional(end.recovery));
    // A failed operation reports its own error and the traffic log is not consulted; only a
    // success looks at the log, so a log failure never replaces the operation's.
    std::optional<Error> failure = outcome ? LateFailure(ctx) : std::optional(outcome.error());
    if (failure) {
        object.Object("error", ErrorJson(*failure));
    } else {
        object.Null("error");
    }
    OutLine(object.Text());
}

} // namespace ostrel::cli
