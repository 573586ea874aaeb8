// How `ostrel station` shows its readers: one line per port, redrawn in place on a terminal, or plain
// lines for a log (a line when a reader starts a step, reaches a quarter of the update, or ends; every
// run of every port gets its end line). The texts are built by pure functions of the engine's snapshot;
// only Show writes, through the write function it is given (the program's one output writer).
#pragma once

#include "station/station_engine.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::cli {

// "MM:SS" (minutes keep counting past 59).
std::string ElapsedText(uint64_t ms);
// The live line for a reader: port, by-id name, step n/N and its name, the update's progress and
// status, the elapsed time; once ended PASS ("can be unplugged") or FAIL with the reason.
// stepCount is the recipe's number of steps.
// withById false leaves the by-id name out (a narrow terminal: the record keeps it).
std::string ReaderLine(const ReaderView& view, size_t stepCount, bool withById = true);
// What a reader's plain line reports, so that a change is printed once.
std::string ReaderMilestone(const ReaderView& view);
// line in pieces of at most width - 1 columns, the pieces after the first indented, so that a terminal
// never wraps it itself and nothing of it is cut off (width 0 or 1: line whole).
std::vector<std::string> WrapLine(const std::string& line, size_t width);

// The narrowest terminal whose lines show the by-id names.
inline constexpr size_t kByIdMinColumns = 80;

// The lines a terminal of rows rows and width columns shows for views (each wrapped by WrapLine; the
// by-id names only from kByIdMinColumns on, so that a narrow terminal keeps its lines for reasons): one
// per reader when they fit in rows - 1, else a tally (readers waiting, running, passed, failed, and the
// update's progress of those flashing) and as many failed readers' lines as fit, then "..." when some
// did not. rows 0: one per reader.
std::vector<std::string> ScreenLines(const std::vector<ReaderView>& views, size_t stepCount, size_t rows,
                                     size_t width = 0);

class StationDisplay {
  public:
    using Write = std::function<void(std::string_view text)>;
    // terminal: redraw the lines in place (ANSI cursor movement), wrapped at width - 1 columns so that
    // the redraw stays in place (width 0: not wrapped); else print plain lines as things change, whole.
    // rows: the terminal's height (0: not known); the display never draws more lines than rows - 1, so
    // that it never scrolls: when the readers do not fit, a tally and the failed ones are shown instead.
    StationDisplay(Write write, bool terminal, size_t stepCount, size_t width = 0, size_t rows = 0)
        : write_(std::move(write)), terminal_(terminal), stepCount_(stepCount), width_(width), rows_(rows) {}
    void SetStepCount(size_t stepCount) { stepCount_ = stepCount; }
    // The terminal's size as it is now. A new size, or reflowed (the terminal was resized since the last
    // call, so it may have re-wrapped the lines drawn, whatever the size is now), makes the next redraw
    // clear the screen and draw from its top: the lines drawn can no longer be counted back.
    void Resize(size_t width, size_t rows, bool reflowed = false) {
        whole_ = whole_ || reflowed || width != width_ || rows != rows_;
        width_ = width;
        rows_ = rows;
    }
    // Shows the readers as they stand now. views: every run (under --watch too); the terminal shows
    // the latest run of each port, plain output a line for every run.
    void Show(const std::vector<ReaderView>& views);

  private:
    void Redraw(const std::vector<ReaderView>& views);
    void PrintChanges(const std::vector<ReaderView>& views);

    Write write_;
    bool terminal_;
    size_t stepCount_;
    size_t width_;
    size_t rows_;
    size_t drawn_ = 0;                    // lines on the terminal from the last redraw
    bool whole_ = false;                  // the next redraw clears the screen first (after a resize)
    std::vector<std::string> milestones_; // per run: what its last plain line reported
};

} // namespace ostrel::cli
