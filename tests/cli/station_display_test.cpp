// The station's display: what a reader's line says at each phase, and that a terminal's lines never
// wrap (a wrapped line would push the in-place redraw down the screen).
#include "cli/station_display.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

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
    EXPECT_NE(text.find("(the reader was unplugged)  (state unknown: check the reader)"), std::string::npos)
        << text;
    EXPECT_EQ(text.find('\033'), std::string::npos);
}

struct LeftCase {
    const char* name;
    ReaderState left;
    const char* says;
};

class FailedReaderLine : public testing::TestWithParam<LeftCase> {};

// "can be unplugged" only where it is true: a reader without its application is not done.
TEST_P(FailedReaderLine, SaysTheStateTheReaderIsLeftIn) {
    ReaderView view = View(ReaderView::Phase::Failed);
    view.left = GetParam().left;
    const std::string line = ReaderLine(view, 3);
    EXPECT_NE(line.find(std::string("  (") + GetParam().says + ")"), std::string::npos) << line;
    EXPECT_EQ(line.find("can be unplugged") != std::string::npos, GetParam().left == ReaderState::Application)
        << line;
    EXPECT_NE(FailureSummary({view}).find(view.reason), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    States, FailedReaderLine,
    testing::Values(LeftCase{"Application", ReaderState::Application, "can be unplugged"},
                    LeftCase{"Bootloader", ReaderState::Bootloader,
                             "left in its bootloader: run a recipe with [flash]"},
                    LeftCase{"Unknown", ReaderState::Unknown, "state unknown: check the reader"}),
    [](const testing::TestParamInfo<LeftCase>& row) { return std::string(row.param.name); });

TEST(StationDisplay, MoreReadersThanRowsShowATallyAndTheFailedOnes) {
    constexpr size_t kRows = 10;
    std::vector<ReaderView> views;
    for (int i = 0; i < 12; ++i) {
        views.push_back(View(i % 4 == 1 ? ReaderView::Phase::Failed : ReaderView::Phase::Running));
        views.back().reader.port = "ttyP" + std::to_string(i);
    }
    std::vector<std::string> lines = ScreenLines(views, 3, kRows);
    ASSERT_LT(lines.size(), kRows);
    EXPECT_EQ(lines[0], "12 readers: 9 running, 0 waiting, 0 passed, 3 failed");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[3].rfind("ttyP9 ", 0), 0u) << lines[3];
    // More failed than fit: the last row says how many more.
    for (auto& view : views) {
        view.phase = ReaderView::Phase::Failed;
    }
    lines = ScreenLines(views, 3, kRows);
    ASSERT_EQ(lines.size(), kRows - 1);
    EXPECT_EQ(lines.back(), "... and 5 more failed (listed at the end)");
    // Readers that fit: one line each.
    EXPECT_EQ(ScreenLines(std::vector<ReaderView>(views.begin(), views.begin() + 9), 3, kRows).size(), 9u);
}

TEST(StationDisplay, AShorterDrawingClearsTheLinesOfTheLongerOne) {
    std::ostringstream out;
    StationDisplay display(out, true, 3, 80, 4);
    display.Show({View(ReaderView::Phase::Running), View(ReaderView::Phase::Running)});
    display.Show(std::vector<ReaderView>(5, View(ReaderView::Phase::Running)));
    const std::string text = out.str();
    // 2 lines, then the tally alone: up 2, one line, one line cleared, back up 1.
    EXPECT_NE(text.find("5 readers: 5 running"), std::string::npos) << text;
    EXPECT_NE(text.find("\r\033[K\n\033[1A"), std::string::npos) << text;
}

TEST(StationDisplay, UnderWatchEachPortIsOneLineWithItsRunsCounted) {
    std::vector<ReaderView> runs;
    for (const char* port : {"ttyP1", "ttyP2", "ttyP1", "ttyP1"}) {
        runs.push_back(View(runs.size() == 2 ? ReaderView::Phase::Failed : ReaderView::Phase::Passed));
        runs.back().reader.port = port;
    }
    runs.back().phase = ReaderView::Phase::Running;
    const std::vector<ReaderView> latest = LatestPerPort(runs);
    ASSERT_EQ(latest.size(), 2u);
    EXPECT_EQ(latest[0].reader.port, "ttyP1");
    EXPECT_EQ(latest[0].phase, ReaderView::Phase::Running);
    EXPECT_EQ(latest[0].runs, 3u);
    EXPECT_EQ(latest[0].failedRuns, 1u);
    EXPECT_EQ(latest[1].runs, 1u);
    EXPECT_EQ(ScreenLines(latest, 3, 2)[0], "2 readers (4 runs): 1 running, 0 waiting, 1 passed, 0 failed");
}

} // namespace
} // namespace ostrel::cli
