#include "cli/station_display.h"

#include "base/messages.h"
#include "station/station_views.h"

#include <algorithm>
#include <cstdio>

namespace ostrel::cli {
namespace {

// The by-id name is long; the display keeps its end, where the serial number is.
constexpr size_t kByIdWidth = 32;
// Plain lines report the update's progress in steps of this many percent.
constexpr int kPlainPercentStep = 25;

std::string Padded(const std::string& text, size_t width) {
    return text.size() >= width ? text + " " : text + std::string(width - text.size() + 1, ' ');
}

std::string ShortById(const std::string& byId) {
    return byId.size() <= kByIdWidth ? byId : "..." + byId.substr(byId.size() - (kByIdWidth - 3));
}

std::string Prefix(const ReaderView& view, bool withById) {
    std::string line = view.reader.position != 0 ? Padded("#" + std::to_string(view.reader.position), 5) : "";
    line += Padded(view.reader.port, 10);
    if (withById && !view.reader.byId.empty()) {
        line += Padded(ShortById(view.reader.byId), kByIdWidth);
    }
    return line;
}

} // namespace

std::string ElapsedText(uint64_t ms) {
    const uint64_t seconds = ms / 1000;
    char text[32];
    std::snprintf(text, sizeof text, "%02llu:%02llu", static_cast<unsigned long long>(seconds / 60),
                  static_cast<unsigned long long>(seconds % 60));
    return text;
}

std::string ReaderLine(const ReaderView& view, size_t stepCount, bool withById) {
    std::string line = Prefix(view, withById);
    switch (view.phase) {
    case ReaderView::Phase::Waiting:
        return line + "waiting";
    case ReaderView::Phase::Running:
        line += std::to_string(view.stepIndex + 1) + "/" + std::to_string(stepCount) + " " +
                Padded(StepName(view.step), 13) + ElapsedText(view.elapsedMs);
        if (view.step == StepKind::Flash) {
            line += "  " + std::to_string(view.percent) + " %";
            if (!view.status.empty()) {
                line += "  " + view.status;
            }
        }
        return line;
    case ReaderView::Phase::Passed:
        line += std::string(kMsgStationPass) + "  " + ElapsedText(view.elapsedMs) + "  " + kMsgStationUnplug;
        break;
    case ReaderView::Phase::Failed:
        line += std::string(kMsgStationFail) + "  " + ElapsedText(view.elapsedMs) + "  " + view.reason +
                "  (" + LeftText(view.left) + ")";
        break;
    }
    if (view.runs > 1) {
        line += "  [run " + std::to_string(view.runs) + ", " + std::to_string(view.failedRuns) + " failed]";
    }
    if (!view.logError.empty()) {
        line += "  [results log: " + view.logError + "]";
    }
    return line;
}

std::string ReaderMilestone(const ReaderView& view) {
    switch (view.phase) {
    case ReaderView::Phase::Waiting:
        return "waiting";
    case ReaderView::Phase::Running:
        if (view.step == StepKind::Flash) {
            return std::to_string(view.stepIndex) + " " + std::to_string(view.percent / kPlainPercentStep) +
                   " " + view.status;
        }
        return std::to_string(view.stepIndex);
    case ReaderView::Phase::Passed:
    case ReaderView::Phase::Failed:
        return "end";
    }
    return {};
}

std::vector<std::string> WrapLine(const std::string& line, size_t width) {
    constexpr size_t kIndent = 4;
    if (width <= 2 * kIndent + 2 || line.size() < width) {
        return {line};
    }
    std::vector<std::string> pieces;
    size_t at = 0;
    while (at < line.size()) {
        const size_t room = width - 1 - (pieces.empty() ? 0 : kIndent);
        size_t take = std::min(room, line.size() - at);
        // A break at a blank where one is near the end, so that words stay whole; after a comma where one
        // is nearer still, so that a count stays with its word ("2 passed, 3 failed").
        if (at + take < line.size()) {
            const size_t comma = line.rfind(", ", at + take - 1);
            const size_t blank = line.rfind(' ', at + take);
            if (comma != std::string::npos && comma + 1 > at + room * 2 / 3) {
                take = comma + 1 - at;
            } else if (blank != std::string::npos && blank > at + room / 2) {
                take = blank - at;
            }
        }
        pieces.push_back((pieces.empty() ? std::string() : std::string(kIndent, ' ')) +
                         line.substr(at, take));
        at += take;
        while (at < line.size() && line[at] == ' ') {
            ++at;
        }
    }
    return pieces;
}

namespace {

// The tally's words on the update's progress: the lowest and highest percentage of the readers flashing.
std::string FlashProgress(const std::vector<ReaderView>& views) {
    int low = 101;
    int high = -1;
    for (const auto& view : views) {
        if (view.phase == ReaderView::Phase::Running && view.step == StepKind::Flash) {
            low = std::min(low, view.percent);
            high = std::max(high, view.percent);
        }
    }
    if (high < 0) {
        return {};
    }
    return "; flash " +
           (low == high ? std::to_string(low) : std::to_string(low) + "-" + std::to_string(high)) + " %";
}

std::string TallyLine(const std::vector<ReaderView>& views) {
    size_t counts[4] = {};
    size_t runs = 0;
    for (const auto& view : views) {
        ++counts[static_cast<size_t>(view.phase)];
        runs += view.runs;
    }
    // Under --watch a port's view stands for all its runs: the tally says both.
    const std::string runsText =
        runs == views.size() ? std::string() : " (" + std::to_string(runs) + " runs)";
    return std::to_string(views.size()) + " readers" + runsText + ": " + std::to_string(counts[1]) +
           " running, " + std::to_string(counts[0]) + " waiting, " + std::to_string(counts[2]) + " passed, " +
           std::to_string(counts[3]) + " failed" + FlashProgress(views);
}

void Append(std::vector<std::string>& lines, const std::vector<std::string>& more) {
    lines.insert(lines.end(), more.begin(), more.end());
}

} // namespace

std::vector<std::string> ScreenLines(const std::vector<ReaderView>& views, size_t stepCount, size_t rows,
                                     size_t width) {
    const bool withById = width == 0 || width >= kByIdMinColumns;
    std::vector<std::string> lines;
    for (const auto& view : views) {
        Append(lines, WrapLine(ReaderLine(view, stepCount, withById), width));
    }
    if (rows == 0 || lines.size() < rows) {
        return lines;
    }
    lines = WrapLine(TallyLine(views), width);
    const size_t room = rows > lines.size() + 1 ? rows - lines.size() - 1 : 0; // and the cursor's line
    size_t failed = 0;
    for (const auto& view : views) {
        failed += view.phase == ReaderView::Phase::Failed ? 1 : 0;
    }
    size_t used = 0;
    size_t shown = 0;
    for (const auto& view : views) {
        if (view.phase != ReaderView::Phase::Failed) {
            continue;
        }
        const std::vector<std::string> line = WrapLine(ReaderLine(view, stepCount, withById), width);
        const bool last = shown + 1 == failed;
        // Room is kept for the "... more" line unless this is the last failed reader.
        if (used + line.size() + (last ? 0 : 1) > room) {
            if (used < room) {
                // Short enough for 40 columns: it is the one line that is not wrapped.
                lines.push_back("... " + std::to_string(failed - shown) + " more failed, listed at the end");
            }
            break;
        }
        Append(lines, line);
        used += line.size();
        ++shown;
    }
    return lines;
}

void StationDisplay::Show(const std::vector<ReaderView>& views) {
    if (terminal_) {
        Redraw(LatestPerPort(views));
    } else {
        PrintChanges(views);
    }
}

void StationDisplay::Redraw(const std::vector<ReaderView>& views) {
    std::string text;
    if (whole_ && drawn_ > 0) {
        // After a resize the terminal may have re-wrapped (or scrolled) what was drawn: counting the
        // lines back would land anywhere, so the screen is cleared and drawn from its top.
        text += "\033[H\033[J";
        drawn_ = 0;
    } else if (drawn_ > 0) {
        text += "\033[" + std::to_string(drawn_) + "A";
    }
    whole_ = false;
    const std::vector<std::string> lines = ScreenLines(views, stepCount_, rows_, width_);
    for (std::string line : lines) {
        if (width_ > 1 && line.size() >= width_) {
            line.resize(width_ - 1); // only a line WrapLine could not break (a very narrow terminal)
        }
        text += "\r" + line + "\033[K\n";
    }
    // Lines left over from a longer drawing are cleared.
    for (size_t i = lines.size(); i < drawn_; ++i) {
        text += "\r\033[K\n";
    }
    if (drawn_ > lines.size()) {
        text += "\033[" + std::to_string(drawn_ - lines.size()) + "A";
    }
    drawn_ = lines.size();
    write_(text);
}

void StationDisplay::PrintChanges(const std::vector<ReaderView>& views) {
    // One slot per run, so that a port whose runs end alike still gets a line for each of them.
    milestones_.resize(views.size());
    std::string text;
    for (size_t i = 0; i < views.size(); ++i) {
        const std::string milestone = ReaderMilestone(views[i]);
        if (milestone == milestones_[i] || views[i].phase == ReaderView::Phase::Waiting) {
            continue;
        }
        milestones_[i] = milestone;
        ReaderView shown = views[i];
        shown.runs = 1; // each run is a line of its own here
        text += ReaderLine(shown, stepCount_) + "\n";
    }
    if (!text.empty()) {
        write_(text);
    }
}

} // namespace ostrel::cli
