/*
 * Turns a failed step's error into a cause label "step/kind", or into the stopped or locked cause.
 * FailureCause takes the kind from the errno rules first and falls back to the word rules on the
 * lowered message and text. CauseFromReason rebuilds a cause from a written reason by splitting a
 * leading step name off at ": ". Both use the ordered word rules, where the first match wins, and
 * give "failed" when none match.
 */
#include "station/failure_cause.h"

#include <cctype>
#include <cerrno>

namespace ostrel {
namespace {

// A kind of failure and the words of a reason that name it; the first rule that matches wins, so the
// more telling words come first (an unplugged reader's reason also says its connection was lost).
struct KindRule {
    const char* kind;
    const char* words;
};

constexpr KindRule kKindRules[] = {
    {"unplugged", "the reader was unplugged"},
    {"not-a-reader", "not a reader"},
    {"verify-mismatch", "read back: word"},
    {"tag-unreadable", "could not read word"},
    {"port-unavailable", "failed to open"},
    {"connection-lost", " lost"},
    {"unknown-target", "no processor"},
    {"left-in-bootloader", "bootloader"},
    {"version-mismatch", "ver shows"},
    {"image-refused", "image is refused"},
    {"reader-busy", "still sending"},
    {"no-answer", "no answer"},
    {"no-answer", "timed out"},
    {"no-answer", "time-out"},
};

// The errno values that name a kind whatever the words say.
struct CodeRule {
    int code;
    const char* kind;
};

// The codes here are distinct, so at most one rule matches; an unlisted code leaves kind empty.
constexpr CodeRule kCodeRules[] = {
    {ENODEV, "unplugged"},           {ENXIO, "unplugged"},
    {EIO, "connection-lost"},        {EPIPE, "connection-lost"},
    {ECONNRESET, "connection-lost"}, {ETIMEDOUT, "no-answer"},
};

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

bool Says(const std::string& lowered, std::string_view words) {
    return lowered.find(words) != std::string::npos;
}

bool IsStopped(const std::string& lowered) {
    return lowered.rfind("cancelled", 0) == 0 || lowered.rfind("stopped", 0) == 0;
}

std::string KindFromWords(const std::string& lowered) {
    for (const KindRule& rule : kKindRules) {
        if (Says(lowered, rule.words)) {
            return rule.kind;
        }
    }
    return "failed";
}

} // namespace

std::string FailureCause(StepKind step, const Error& error) {
    const std::string words = Lower(error.message + " " + error.text);
    // Stopping is checked before the errno rules, so a stopped headline wins even over a code such
    // as EIO.
    if (error.code == ECANCELED || IsStopped(Lower(Headline(error)))) {
        return kCauseStopped;
    }
    std::string kind;
    for (const CodeRule& rule : kCodeRules) {
        if (error.code == rule.code) {
            kind = rule.kind;
        }
    }
    // Example: code EIO alone gives connection-lost, but if the words also say "the reader was
    // unplugged", the word rules run and give unplugged.
    if (kind.empty() || Says(words, "the reader was unplugged")) {
        kind = KindFromWords(words);
    }
    return std::string(StepName(step)) + "/" + kind;
}

std::string CauseFromReason(std::string_view reason) {
    const std::string lowered = Lower(reason);
    // "locked" is tested on the whole reason, before any step prefix is split off.
    if (lowered.rfind("locked", 0) == 0) {
        return kCauseLocked;
    }
    std::string step;
    std::string rest = lowered;
    if (const size_t colon = lowered.find(": "); colon != std::string::npos) {
        const std::string first = lowered.substr(0, colon);
        // A prefix that is no step name leaves the whole reason to the word rules, and the cause
        // then has no step part.
        for (const StepKind kind : {StepKind::Identify, StepKind::Flash, StepKind::Setup,
                                    StepKind::ProgramTag, StepKind::CheckVersion, StepKind::ExportDb}) {
            if (first == StepName(kind)) {
                step = first;
                rest = lowered.substr(colon + 2);
            }
        }
    }
    // Stopping is tested on the rest after the prefix, and only at its start.
    if (IsStopped(rest)) {
        return kCauseStopped;
    }
    const std::string kind = KindFromWords(rest);
    return step.empty() ? kind : step + "/" + kind;
}

bool IsStoppedOrLocked(std::string_view cause) {
    return cause == kCauseStopped || cause == kCauseLocked;
}

} // namespace ostrel
