// The station's live display in a real terminal: `ostrel station` runs inside tmux at 50 columns and 12
// rows against virtual readers, some failing with long reasons, and the screen is read back while it
// runs, after the window is made smaller, and at the end. Nothing may run past the terminal's edge, the
// tally must be whole, a resize must leave no stale lines behind, and the closing reasons must be
// broken between words. Skipped where tmux is not installed.
#include "support/run_command.h"
#include "support/station_fixture.h"
#include "support/temp_dir.h"
#include "support/wait.h"
#include "virtual_reader.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace ostrel {
namespace {

// Long enough for the slow readers to be caught running, and for a loaded machine.
constexpr int kScreenWaitMs = 20000;

using test::Lines;

// The screen's words on one line, each line's indent and the breaks between lines made one blank.
std::string Words(const std::vector<std::string>& lines) {
    std::string words;
    for (const auto& line : lines) {
        std::istringstream in(line);
        for (std::string word; in >> word;) {
            words += (words.empty() ? "" : " ") + word;
        }
    }
    return words;
}

size_t Count(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++count;
    }
    return count;
}

class StationTerminal : public test::StationFixture {
  protected:
    void SetUp() override {
        if (!OstrelBuilt()) {
            GTEST_SKIP() << "ostrel is not built";
        }
        if (test::RunCommand("command -v tmux").status != 0) {
            GTEST_SKIP() << "tmux is not installed";
        }
    }
    void TearDown() override {
        if (started_) {
            (void)Tmux("kill-server");
        }
        readers_.clear();
    }
    void StartReader(const std::string& name, sim::VirtualReaderOptions options) {
        options.name = name;
        StationFixture::StartReader(options);
    }
    // A tmux command on the test's own server (its socket in the test's folder, no user configuration).
    test::CommandResult Tmux(const std::string& args) const {
        return test::RunCommand("tmux -S " + dir_.File("tmux.socket") + " -f /dev/null " + args);
    }
    std::string Screen() const { return Tmux("capture-pane -p -t station").out; }

    std::vector<std::unique_ptr<sim::VirtualReader>> readers_;
    bool started_ = false;
};

TEST_F(StationTerminal, FitsFiftyByTwelveAndAResizedWindow) {
    sim::VirtualReaderOptions healthy;
    sim::VirtualReaderOptions slow;
    slow.replyDelayMs = 400; // still running when the first screen is read
    sim::VirtualReaderOptions noTag;
    noTag.tagPresent = false;
    sim::VirtualReaderOptions badWord;
    badWord.answers = {{"RD 11", "DEADBEEF"}};
    StartReader("ttyTM1", healthy);
    StartReader("ttyTM2", noTag);
    StartReader("ttyTM3", badWord);
    StartReader("ttyTM4", noTag);
    StartReader("ttyTM5", slow);
    StartReader("ttyTM6", slow);
    test::WriteFile(dir_.File("r.recipe"),
                    "[identify]\n[program-tag]\ndata = L-{serial}\ntype = 4305\nverify = yes\n");
    test::WriteFile(dir_.File("hub.txt"), "ttyTM1 = 1\nttyTM2 = 2\nttyTM3 = 3\nttyTM4 = 4\nttyTM5 = 5\n"
                                          "ttyTM6 = 6\n");
    const std::string command = "cd " + dir_.Path() + " && " +
                                Ostrel("station r.recipe --ports ttyTM1,ttyTM2,ttyTM3,ttyTM4,ttyTM5,ttyTM6 "
                                       "--positions hub.txt") +
                                "; echo EXIT=$?; sleep 60";
    ASSERT_EQ(Tmux("new-session -d -s station -x 50 -y 12 '" + command + "'").status, 0);
    started_ = true;

    // While the slow readers run: six readers do not fit, so the tally and the failed ones show.
    std::string screen;
    ASSERT_TRUE(test::WaitUntil(kScreenWaitMs, [&] {
        screen = Screen();
        return screen.find("2 running") != std::string::npos && screen.find("3 failed") != std::string::npos;
    })) << screen;
    for (const auto& line : Lines(screen)) {
        EXPECT_LT(line.size(), 50u) << line;
    }
    EXPECT_NE(Words(Lines(screen)).find("6 readers: 2 running, 0 waiting, 1 passed, 3 failed"),
              std::string::npos)
        << screen;
    EXPECT_NE(Words(Lines(screen)).find("word 11 holds DEADBEEF"), std::string::npos) << screen;

    // Smaller: drawn again whole at the new size, with nothing of the old drawing left.
    ASSERT_EQ(Tmux("resize-window -t station -x 40 -y 9").status, 0);
    ASSERT_TRUE(test::WaitUntil(kScreenWaitMs, [&] {
        screen = Screen();
        // The tally as the new width breaks it: a terminal's own re-wrapping of the old one breaks it at
        // the edge instead.
        const auto lines = Lines(screen);
        return lines.size() > 1 && lines[0] == "6 readers: 2 running, 0 waiting," &&
               lines[1] == "    1 passed, 3 failed";
    })) << screen;
    EXPECT_EQ(Count(screen, "readers:"), 1u) << screen;
    for (const auto& line : Lines(screen)) {
        EXPECT_LT(line.size(), 40u) << line;
    }

    // The end: the closing list broken between words at the terminal's width.
    ASSERT_TRUE(test::WaitUntil(kScreenWaitMs, [&] {
        screen = Tmux("capture-pane -p -S - -t station").out;
        return screen.find("EXIT=") != std::string::npos;
    })) << screen;
    EXPECT_NE(screen.find("EXIT=1"), std::string::npos) << screen;
    const size_t closing = screen.find("Failed:");
    ASSERT_NE(closing, std::string::npos) << screen;
    const auto end = Lines(screen.substr(closing));
    for (const auto& line : end) {
        EXPECT_LT(line.size(), 40u) << line;
    }
    const std::string words = Words(end);
    EXPECT_NE(words.find("ttyTM3: program-tag: read back: word 11 holds DEADBEEF,"), std::string::npos)
        << screen;
    EXPECT_NE(words.find("3 of 6 readers passed"), std::string::npos) << screen;
}

} // namespace
} // namespace ostrel
