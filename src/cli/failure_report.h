// How `ostrel` shows a failure: on stderr, the fixed text with its cause, and in `--json` outputs as an
// "error" object, so a script learns the step, the message and the system's reason without parsing
// prose.
#pragma once

#include "base/json_text.h"
#include "base/result.h"

namespace ostrel::cli {

// {"step": ..., "message": ..., "system": ..., "subject": ...}: step and subject null when unknown,
// message the fixed text (Headline), system the cause behind it (null when there is none). Line ends
// inside the texts are kept as JSON escapes.
JsonObject ErrorJson(const Error& error);

// The failure as stderr shows it: every line of Describe without its line-end characters, joined by
// newlines (a reader's CR never reaches the terminal raw).
std::string FailureText(const Error& error);

} // namespace ostrel::cli
