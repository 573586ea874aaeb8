#include "cli/station_display.h"

#include "base/messages.h"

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

std::string Prefix(const ReaderView& view) {
    std::string line = view.reader.position != 0 ? Padded("#" + std::to_string(view.reader.position), 5) : "";
    line += Padded(view.reader.port, 10);
    if (!view.reader.byId.empty()) {
        line += Padded(ShortById(view.reader.byId), kByIdWidth);
    }
    return line;
}

} // namespace

std::string LeftText(ReaderState left) {
    switch (left) {
    case ReaderState::Application:
        return kMsgStationUnplug;
    case ReaderState::Bootloader:
        return kMsgStationLeftInBootloader;
    case ReaderState::Unknown:
        break;
    }
    return kMsgStationStateUnknown;
}

std::string FailureSummary(const std::vector<ReaderView>& views) {
    std::string summary;
    for (const auto& view : views) {
        if (view.phase != ReaderView::Phase::Failed) {
            continue;
        }
        summary += "  " + view.reader.port + ": " + view.reason + " (" + LeftText(view.left) + ")\n";
    }
    return summary.empty() ? summary : "Failed:\n" + summary;
}

std::vector<ReaderView> LatestPerPort(const std::vector<ReaderView>& views) {
    std::vector<ReaderView> latest;
    for (const auto& view : views) {
        auto same = std::find_if(latest.begin(), latest.end(), [&](const ReaderView& seen) {
            return seen.reader.port == view.reader.port;
        });
        const unsigned failed = view.phase == ReaderView::Phase::Failed ? 1 : 0;
        if (same == latest.end()) {
            latest.push_back(view);
            latest.back().runs = 1;
            latest.back().failedRuns = failed;
            continue;
        }
        const unsigned runs = same->runs + 1;
        const unsigned failedRuns = same->failedRuns + failed;
        *same = view;
        same->runs = runs;
        same->failedRuns = failedRuns;
    }
    return latest;
}

std::string ElapsedText(uint64_t ms) {
    const uint64_t seconds = ms / 1000;
    char text[32];
    std::snprintf(text, sizeof text, "%02llu:%02llu", static_cast<unsigned long long>(seconds / 60),
                  static_cast<unsigned long long>(seconds % 60));
    return text;
}

std::string ReaderLine(const ReaderView& view, size_t stepCount) {
    std::string line = Prefix(view);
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

std::vector<std::string> ScreenLines(const std::vector<ReaderView>& views, size_t stepCount, size_t rows) {
    std::vector<std::string> lines;
    if (rows == 0 || views.size() < rows) {
        for (const auto& view : views) {
            lines.push_back(ReaderLine(view, stepCount));
        }
        return lines;
    }
    size_t counts[4] = {};
    size_t runs = 0;
    for (const auto& view : views) {
        ++counts[static_cast<size_t>(view.phase)];
        runs += view.runs;
    }
    // Under --watch a port's view stands for all its runs: the tally says both.
    const std::string runsText =
        runs == views.size() ? std::string() : " (" + std::to_string(runs) + " runs)";
    lines.push_back(std::to_string(views.size()) + " readers" + runsText + ": " + std::to_string(counts[1]) +
                    " running, " + std::to_string(counts[0]) + " waiting, " + std::to_string(counts[2]) +
                    " passed, " + std::to_string(counts[3]) + " failed");
    const size_t room = rows > 2 ? rows - 2 : 0; // the tally and the line the cursor rests on
    size_t shown = 0;
    for (const auto& view : views) {
        if (view.phase != ReaderView::Phase::Failed) {
            continue;
        }
        if (shown + 1 == room && counts[3] > room) {
            lines.push_back("... and " + std::to_string(counts[3] - shown) +
                            " more failed (listed at the end)");
            break;
        }
        if (shown == room) {
            break;
        }
        lines.push_back(ReaderLine(view, stepCount));
        ++shown;
    }
    return lines;
}

void StationDisplay::Show(const std::vector<ReaderView>& views) {
    if (terminal_) {
        if (drawn_ > 0) {
            out_ << "\033[" << drawn_ << "A";
        }
        const std::vector<std::string> lines = ScreenLines(views, stepCount_, rows_);
        for (std::string line : lines) {
            if (width_ > 1 && line.size() >= width_) {
                line.resize(width_ - 1);
            }
            out_ << "\r" << line << "\033[K\n";
        }
        // Lines left over from a longer drawing are cleared.
        for (size_t i = lines.size(); i < drawn_; ++i) {
            out_ << "\r\033[K\n";
        }
        if (drawn_ > lines.size()) {
            out_ << "\033[" << (drawn_ - lines.size()) << "A";
        }
        drawn_ = lines.size();
        out_.flush();
        return;
    }
    milestones_.resize(views.size());
    for (size_t i = 0; i < views.size(); ++i) {
        const std::string milestone = ReaderMilestone(views[i]);
        if (milestone == milestones_[i] || views[i].phase == ReaderView::Phase::Waiting) {
            continue;
        }
        milestones_[i] = milestone;
        out_ << ReaderLine(views[i], stepCount_) << "\n";
    }
    out_.flush();
}

} // namespace ostrel::cli
