// How `ostrel station` shows its readers: one line per port, redrawn in place on a terminal, or plain
// lines for a log (a line when a reader starts a step, reaches a quarter of the update, or ends). The
// texts are built by pure functions of the engine's snapshot; only Show writes.
#pragma once

#include "station/station_engine.h"

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

namespace ostrel::cli {

// What a failed reader's line says about it beside the reason: "can be unplugged" only for a reader
// whose application runs; a reader left in its bootloader needs a recipe with [flash]; else unknown.
std::string LeftText(ReaderState left);
// The closing list of the failed readers with their whole reasons and states, one line each after a
// "Failed:" heading; empty when none failed.
std::string FailureSummary(const std::vector<ReaderView>& views);
// Under --watch, one view per port in the order first seen: its latest run, with runs and failedRuns
// counting every run the port had, so that hours of plug-ins keep the display as long as the hub.
std::vector<ReaderView> LatestPerPort(const std::vector<ReaderView>& views);
// "MM:SS" (minutes keep counting past 59).
std::string ElapsedText(uint64_t ms);
// The live line for a reader: port, by-id name, step n/N and its name, the update's progress and
// status, the elapsed time; once ended PASS ("can be unplugged") or FAIL with the reason.
// stepCount is the recipe's number of steps.
std::string ReaderLine(const ReaderView& view, size_t stepCount);
// What a reader's plain line reports, so that a change is printed once.
std::string ReaderMilestone(const ReaderView& view);

// The lines a terminal of rows rows shows for views: one per reader when they fit in rows - 1, else a
// tally (readers waiting, running, passed, failed) and as many failed readers' lines as fit, then "..."
// when some did not. rows 0: one per reader.
std::vector<std::string> ScreenLines(const std::vector<ReaderView>& views, size_t stepCount, size_t rows);

class StationDisplay {
  public:
    // terminal: redraw the lines in place (ANSI cursor movement), each cut to width - 1 columns so that
    // none wraps and the redraw stays in place (width 0: not cut); else print plain lines as things
    // change, whole.
    // rows: the terminal's height (0: not known); the display never draws more lines than rows - 1, so
    // that it never scrolls: when the readers do not fit, a tally and the failed ones are shown instead.
    StationDisplay(std::ostream& out, bool terminal, size_t stepCount, size_t width = 0, size_t rows = 0)
        : out_(out), terminal_(terminal), stepCount_(stepCount), width_(width), rows_(rows) {}
    // Shows the readers as they stand now.
    void Show(const std::vector<ReaderView>& views);

  private:
    std::ostream& out_;
    bool terminal_;
    size_t stepCount_;
    size_t width_;
    size_t rows_;
    size_t drawn_ = 0;                    // lines on the terminal from the last redraw
    std::vector<std::string> milestones_; // per reader: what its last plain line reported
};

} // namespace ostrel::cli
