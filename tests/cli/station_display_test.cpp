// The station's display: what a reader's line says at each phase, and that a terminal's lines never
// wrap by themselves (a wrapped line would push the in-place redraw down the screen) while nothing of a
// reason is cut off.
#include "cli/station_display.h"
#include "station/station_views.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace ostrel::cli {
namespace {

// A display writing into text.
StationDisplay::Write Into(std::string& text) {
    return [&text](std::string_view more) { text += more; };
}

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

TEST(StationDisplay, TerminalLinesAreWrappedAtTheWidthAndRedrawnInPlace) {
    std::string text;
    StationDisplay display(Into(text), true, 3, 40);
    ReaderView failed = View(ReaderView::Phase::Failed);
    failed.reader.port = "ttyUSB5";
    const std::vector<ReaderView> views{View(ReaderView::Phase::Running), failed};
    display.Show(views);
    const size_t drawn = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    display.Show(views);
    // The second drawing moves up over every line of the first.
    EXPECT_NE(text.find("\033[" + std::to_string(drawn) + "A"), std::string::npos) << text;
    // The reason is whole, in pieces of the width broken between words.
    // Every character but the blanks (a piece may break a long word such as the by-id name).
    const auto words = [](const std::string& line) {
        std::string out;
        std::istringstream in(line);
        for (std::string word; in >> word;) {
            out += word;
        }
        return out;
    };
    std::string joined;
    for (const auto& piece : WrapLine(ReaderLine(failed, 3), 40)) {
        EXPECT_LT(piece.size(), 40u) << piece;
        joined += piece + " ";
    }
    EXPECT_EQ(words(joined), words(ReaderLine(failed, 3)));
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
    std::string text;
    StationDisplay display(Into(text), false, 3, 40);
    ReaderView view = View(ReaderView::Phase::Running);
    display.Show({view});
    display.Show({view}); // nothing new
    view.percent = 60;    // a new quarter
    display.Show({view});
    view.phase = ReaderView::Phase::Failed;
    display.Show({view});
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
    const auto summary = FailureLines({view});
    ASSERT_EQ(summary.size(), 2u);
    EXPECT_NE(summary[1].find(view.reason), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    States, FailedReaderLine,
    testing::Values(
        LeftCase{"Application", ReaderState::Application, "can be unplugged"},
        LeftCase{"Bootloader", ReaderState::Bootloader, "left in its bootloader: run a recipe with [flash]"},
        LeftCase{"Unknown", ReaderState::Unknown, "state unknown: check the reader"},
        LeftCase{"NeverStarted", ReaderState::Untouched, "not started: the reader was not touched"}),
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
    // The tally says how far the updates are, too.
    EXPECT_EQ(lines[0], "12 readers: 9 running, 0 waiting, 0 passed, 3 failed; flash 42 %");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[3].rfind("ttyP9 ", 0), 0u) << lines[3];
    // More failed than fit: the last row says how many more.
    for (auto& view : views) {
        view.phase = ReaderView::Phase::Failed;
    }
    lines = ScreenLines(views, 3, kRows);
    ASSERT_EQ(lines.size(), kRows - 1);
    EXPECT_EQ(lines.back(), "... 5 more failed, listed at the end");
    // Readers that fit: one line each.
    EXPECT_EQ(ScreenLines(std::vector<ReaderView>(views.begin(), views.begin() + 9), 3, kRows).size(), 9u);
}

TEST(StationDisplay, AShorterDrawingClearsTheLinesOfTheLongerOne) {
    std::string text;
    StationDisplay display(Into(text), true, 3, 120, 4);
    ReaderView second = View(ReaderView::Phase::Running);
    second.reader.port = "ttyUSB5";
    display.Show({View(ReaderView::Phase::Running), second});
    std::vector<ReaderView> five;
    for (int i = 0; i < 5; ++i) {
        five.push_back(View(ReaderView::Phase::Running));
        five.back().reader.port = "ttyP" + std::to_string(i);
    }
    display.Show(five);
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
    EXPECT_EQ(ScreenLines(latest, 3, 2)[0],
              "2 readers (4 runs): 1 running, 0 waiting, 1 passed, 0 failed; flash 42 %");
}

// Under --watch, plain output gets a line for every run that ended, however alike and however fast.
TEST(StationDisplay, PlainOutputGivesEveryRunOfAPortItsLine) {
    std::string text;
    StationDisplay display(Into(text), false, 3);
    std::vector<ReaderView> runs;
    for (int i = 0; i < 4; ++i) {
        runs.push_back(View(i % 2 == 0 ? ReaderView::Phase::Passed : ReaderView::Phase::Failed));
        runs.back().reader.port = "ttyP1";
        if (i == 1 || i == 3) {
            display.Show(runs); // runs 1 and 2, then 3 and 4 ended between two redraws
        }
    }
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4) << text;
}

// A narrow terminal (50 columns, 12 rows) keeps every word of the tally and of a reason.
TEST(StationDisplay, ANarrowTerminalKeepsTheTallysLastWord) {
    std::vector<ReaderView> views(20, View(ReaderView::Phase::Failed));
    for (size_t i = 0; i < views.size(); ++i) {
        views[i].reader.port = "ttyP" + std::to_string(i);
    }
    const std::vector<std::string> lines = ScreenLines(views, 3, 12, 50);
    ASSERT_LT(lines.size(), 12u);
    std::string tally;
    for (const auto& line : lines) {
        EXPECT_LT(line.size(), 50u) << line;
        if (line.find("more failed") != std::string::npos) {
            break;
        }
        tally += line + " ";
    }
    tally.erase(std::remove(tally.begin(), tally.end(), ' '), tally.end());
    EXPECT_NE(tally.find("20failed"), std::string::npos) << tally;
    // Broken after a comma, so that each count stays with its word.
    EXPECT_EQ(lines[0], "20 readers: 0 running, 0 waiting, 0 passed,");
    EXPECT_EQ(lines[1], "    20 failed");
    // The by-id names give way to the reasons below 80 columns (the record keeps them).
    EXPECT_EQ(lines[2].find("usb-Helvor"), std::string::npos) << lines[2];
    EXPECT_EQ(lines[2].find("0123456789AB-if00"), std::string::npos) << lines[2];
    EXPECT_NE(ScreenLines(views, 3, 0, 80)[0].find("0123456789AB-if00"), std::string::npos);
}

// After a resize the terminal may have re-wrapped what was drawn: the next drawing clears the screen
// and starts at its top instead of counting lines back, and a size left as it was goes on in place.
TEST(StationDisplay, AResizeRedrawsTheScreenWhole) {
    struct Change {
        const char* name;
        size_t width;
        size_t rows;
        bool reflowed;
        bool whole;
    };
    for (const Change& change :
         {Change{"Unchanged", 50, 12, false, false}, Change{"Narrower", 40, 12, false, true},
          Change{"Shorter", 50, 8, false, true}, Change{"ResizedAndBack", 50, 12, true, true}}) {
        std::string text;
        StationDisplay display(Into(text), true, 3, 50, 12);
        const std::vector<ReaderView> views{View(ReaderView::Phase::Running),
                                            View(ReaderView::Phase::Failed)};
        display.Show(views);
        text.clear();
        display.Resize(change.width, change.rows, change.reflowed);
        display.Show(views);
        EXPECT_EQ(text.rfind("\033[H\033[J", 0) == 0, change.whole) << change.name << ": " << text;
        if (!change.whole) {
            EXPECT_EQ(text.rfind("\033[", 0), 0u) << change.name; // up over the lines drawn
        }
        // The drawing after that one goes on in place.
        text.clear();
        display.Show(views);
        EXPECT_EQ(text.find("\033[H"), std::string::npos) << change.name;
    }
}

} // namespace
} // namespace ostrel::cli
