// The scenario language both windows' drivers read: what a line becomes, which lines are refused and
// why, the shipped scenario, and the key table's access letters against the window's labels.
#include "app/scenario.h"
#include "app/window_controls.h"
#include "app/window_labels.h"

#include <cctype>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace ostrel {
namespace {

struct GoodLine {
    const char* name;
    const char* line;
    ScenarioAction action;
    const char* control;
    const char* text;
};

class ScenarioLineTest : public ::testing::TestWithParam<GoodLine> {};

TEST_P(ScenarioLineTest, BecomesItsStep) {
    const GoodLine& c = GetParam();
    const auto steps = ParseScenario(std::string("# a comment\n\n") + c.line + "\r\n");
    ASSERT_TRUE(steps) << Describe(steps.error());
    ASSERT_EQ(steps->size(), 1u);
    const ScenarioStep& step = steps->front();
    EXPECT_EQ(step.line, 3);
    EXPECT_EQ(step.action, c.action);
    EXPECT_EQ(step.control, c.control);
    EXPECT_EQ(step.text, c.text);
}

// These rows pin the mapping: "type" keeps doubled blanks inside its text; expect-console and
// expect-status aim at the "receive" and "status" controls; box drops its button word from the
// text; shot takes its first word as the shot's name and its second as the control.
INSTANTIATE_TEST_SUITE_P(
    Lines, ScenarioLineTest,
    ::testing::Values(
        GoodLine{"Click", "click setup", ScenarioAction::Click, "setup", ""},
        GoodLine{"Menu", "menu update-menu", ScenarioAction::Menu, "update-menu", ""},
        GoodLine{"TypeKeepsBlanks", "type PING A  B", ScenarioAction::Type, "", "PING A  B"},
        GoodLine{"ExpectConsoleIsTheReceiveWindow", "expect-console OSTREL LF", ScenarioAction::Expect,
                 "receive", "OSTREL LF"},
        GoodLine{"ExpectStatusIsTheStatusBar", "expect-status connected", ScenarioAction::Expect, "status",
                 "connected"},
        GoodLine{"ExpectAControl", "expect file-title image", ScenarioAction::Expect, "file-title", "image"},
        GoodLine{"BoxTextAfterItsButton", "box yes Delete all", ScenarioAction::Box, "", "Delete all"},
        GoodLine{"File", "file db.xml", ScenarioAction::File, "", "db.xml"},
        GoodLine{"Shot", "shot first-start connect", ScenarioAction::Shot, "connect", "first-start"},
        GoodLine{"Close", "close", ScenarioAction::Close, "", ""}),
    [](const auto& row) { return std::string(row.param.name); });

// "key Return" gives virtual key 0x0D without Alt, while "Alt+O" gives 'O' with alt set; timeout
// stores its number as seconds, and box no and box none choose their buttons.
TEST(ScenarioKeyTest, AccessKeysCarryAltAndTheirVirtualKey) {
    const auto steps = ParseScenario("key Return\nkey Alt+O\ntimeout 300\nbox no Delete\nbox none refused\n");
    ASSERT_TRUE(steps) << Describe(steps.error());
    EXPECT_EQ((*steps)[0].virtualKey, 0x0D);
    EXPECT_FALSE((*steps)[0].alt);
    EXPECT_EQ((*steps)[1].virtualKey, 'O');
    EXPECT_TRUE((*steps)[1].alt);
    EXPECT_EQ((*steps)[2].seconds, 300);
    EXPECT_EQ((*steps)[3].button, BoxButton::No);
    // The size is asserted before the fifth step is indexed, so a short result stops the test
    // instead of reading past the end.
    ASSERT_EQ(steps->size(), 5u);
    EXPECT_EQ((*steps)[4].button, BoxButton::None);
}

struct BadLine {
    const char* name;
    const char* line;
    // Matched as a substring of the error's text, so a longer message still passes.
    const char* reason; // part of the error's text
};

class ScenarioRefusalTest : public ::testing::TestWithParam<BadLine> {};

TEST_P(ScenarioRefusalTest, NamesTheLineAndWhy) {
    const BadLine& c = GetParam();
    const auto steps = ParseScenario(std::string("click connect\n") + c.line + "\nclose\n");
    ASSERT_FALSE(steps);
    EXPECT_EQ(steps.error().step, "scenario line 2");
    EXPECT_NE(Headline(steps.error()).find("line 2: "), std::string::npos) << Headline(steps.error());
    EXPECT_NE(steps.error().text.find(c.reason), std::string::npos) << steps.error().text;
}

// Both "type" with non-ASCII bytes and "type" with nothing after it give the printable-ASCII
// reason; file names with ".." or a folder are refused; timeout must lie in 1 to 3600, and a
// number too big to store is refused as well.
INSTANTIATE_TEST_SUITE_P(
    Lines, ScenarioRefusalTest,
    ::testing::Values(BadLine{"UnknownAction", "press setup", "unknown action"},
                      BadLine{"UnknownControl", "click nothing", "no control is named \"nothing\""},
                      BadLine{"MenuCommandClicked", "click find-menu", "needs \"menu\""},
                      BadLine{"ControlAsMenu", "menu setup", "not a menu command"},
                      BadLine{"UnknownKey", "key Ctrl+Q", "unknown key"},
                      BadLine{"NonAsciiTyped", "type VER\xc4\x8d", "printable ASCII"},
                      BadLine{"NothingToType", "type", "printable ASCII"},
                      BadLine{"FileOutsideTheFolder", "file ../db.xml", "plain file name"},
                      BadLine{"FileWithAFolder", "file out/db.xml", "plain file name"},
                      BadLine{"ShotWithoutControl", "shot first", "no control is named"},
                      BadLine{"ShotNameWithADot", "shot a.b connect", "shot needs a name"},
                      BadLine{"BoxWithoutButton", "box Setup completed", "ok, yes, no or none"},
                      BadLine{"TimeoutZero", "timeout 0", "1 to 3600"},
                      BadLine{"TimeoutTooLong", "timeout 99999999999", "timeout needs"},
                      BadLine{"ExpectWithoutText", "expect-console", "nothing to wait for"},
                      BadLine{"CloseWithArgument", "close now", "more than the action takes"}),
    [](const auto& row) { return std::string(row.param.name); });

// The shipped scenario is read through a path relative to the test data folder, so moving either
// folder breaks the test. ShotFileName pads the shot's number to two digits, so 3 with "setup"
// gives "03-setup.png", and ShotRow joins its seven fields with tabs and ends the row with a
// newline.
TEST(ScenarioTest, ShippedScenarioParsesAndShotsAreNumberedForTheGuide) {
    std::ifstream file(OSTREL_TEST_DATA_DIR "/../scenarios/technician.scenario");
    ASSERT_TRUE(file);
    std::ostringstream text;
    text << file.rdbuf();
    const auto steps = ParseScenario(text.str());
    ASSERT_TRUE(steps) << Describe(steps.error());
    EXPECT_EQ(ShotFileName(3, "setup"), "03-setup.png");
    EXPECT_EQ(ShotRow("setup", "03-setup.png", "setup", 1, 2, 30, 40),
              "setup\t03-setup.png\tsetup\t1\t2\t30\t40\n");
}

// The Alt keys a scenario presses are the access letters the window shows on those buttons.
TEST(ScenarioKeyTest, AltKeysAreTheButtonsAccessLetters) {
    // Each pair ties a scenario key name to the window label whose button that key presses.
    const std::pair<const char*, WindowLabel> keys[] = {
        {"Alt+C", WindowLabel::Config}, {"Alt+O", WindowLabel::Connect}, {"Alt+T", WindowLabel::Disconnect}};
    for (const auto& [name, label] : keys) {
        const auto key = FindScenarioKey(name);
        ASSERT_TRUE(key) << name;
        const std::string text = LabelText(label);
        // The label marks its access letter with '&'; for Alt+O the character after '&' in the
        // Connect label, uppercased, must be 'O'. The cast to unsigned char keeps toupper defined
        // for bytes above 127.
        const size_t amp = text.find('&');
        ASSERT_NE(amp, std::string::npos) << text;
        EXPECT_EQ(key->virtualKey, std::toupper(static_cast<unsigned char>(text[amp + 1])))
            << name << " " << text;
        EXPECT_TRUE(key->alt) << name;
    }
}

} // namespace
} // namespace ostrel
