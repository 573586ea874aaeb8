// The station's display: what a reader's line says at each phase, and that a terminal's lines never
// wrap (a wrapped line would push the in-place redraw down the screen).
#include "cli/station_display.h"

#include <gtest/gtest.h>
#include <sstream>

namespace ostrel::cli {
namespace {

ReaderView View(ReaderView::Phase phase) {
    ReaderView view;
    view.reader = {"ttyUSB4", "usb-Helvor_Ostrel_LF_Reader_0123456789AB-if00", "0123456789AB"};
    view.phase = phase;
    view.stepIndex = 1;
    view.step = StepKind::Flash;
    view.percent = 42;
    view.status = "Programming target...";
    view.elapsedMs = 83000;
    view.reason = "flash: Programming Failed (the reader was unplugged)";
    return view;
}

TEST(StationDisplay, EachPhaseSaysWhatTheOperatorNeeds) {
    const std::string running = ReaderLine(View(ReaderView::Phase::Running), 3);
    EXPECT_EQ(running, "ttyUSB4    ...l_LF_Reader_0123456789AB-if00 2/3 flash         01:23  42 %  "
                       "Programming target...");
    EXPECT_NE(ReaderLine(View(ReaderView::Phase::Passed), 3).find("PASS  01:23  can be unplugged"),
              std::string::npos);
    EXPECT_NE(ReaderLine(View(ReaderView::Phase::Failed), 3)
                  .find("FAIL  01:23  flash: Programming Failed (the reader was unplugged)"),
              std::string::npos);
}

TEST(StationDisplay, TerminalLinesAreCutToTheWidthAndRedrawnInPlace) {
    std::ostringstream out;
    StationDisplay display(out, true, 3, 40);
    const std::vector<ReaderView> views{View(ReaderView::Phase::Running), View(ReaderView::Phase::Failed)};
    display.Show(views);
    display.Show(views);
    const std::string text = out.str();
    // The second drawing moves up over the first two lines.
    EXPECT_NE(text.find("\033[2A"), std::string::npos);
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        const size_t from = line.rfind('\r');
        const std::string shown = line.substr(from == std::string::npos ? 0 : from + 1);
        EXPECT_LE(shown.size(), 39u + 3u) << shown; // 39 columns and the erase-to-end sequence
        start = end == std::string::npos ? text.size() : end + 1;
    }
}

TEST(StationDisplay, PlainLinesAreWholeAndPrintedOncePerChange) {
    std::ostringstream out;
    StationDisplay display(out, false, 3, 40);
    ReaderView view = View(ReaderView::Phase::Running);
    display.Show({view});
    display.Show({view}); // nothing new
    view.percent = 60;    // a new quarter
    display.Show({view});
    view.phase = ReaderView::Phase::Failed;
    display.Show({view});
    const std::string text = out.str();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3) << text;
    EXPECT_NE(text.find("(the reader was unplugged)  (can be unplugged)"), std::string::npos) << text;
    EXPECT_EQ(text.find('\033'), std::string::npos);
}

} // namespace
} // namespace ostrel::cli
