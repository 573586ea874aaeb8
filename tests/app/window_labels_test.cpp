// The window's label table: within a menu, and among the console's controls, no two entries share an
// access letter (Alt+letter would reach only one of them).
#include "app/window_labels.h"

#include <cctype>
#include <gtest/gtest.h>
#include <map>
#include <vector>

namespace ostrel {
namespace {

// Returns the character after the first '&', lower-cased, so "Sa&ve" gives 'v'; it gives '\0' when
// there is no '&' or the '&' ends the text.
char AccessLetter(WindowLabel label) {
    const std::string text = LabelText(label);
    const size_t amp = text.find('&');
    return amp == std::string::npos || amp + 1 >= text.size()
               ? '\0'
               : static_cast<char>(std::tolower(static_cast<unsigned char>(text[amp + 1])));
}

struct Group {
    const char* name;
    std::vector<WindowLabel> labels;
};

class LabelGroupTest : public ::testing::TestWithParam<Group> {};

TEST_P(LabelGroupTest, AccessLettersAreUniqueAndPresent) {
    // Keyed by letter and holding the first label that claimed it, so a clash can name both
    // labels.
    std::map<char, std::string> seen;
    for (const WindowLabel label : GetParam().labels) {
        const char letter = AccessLetter(label);
        EXPECT_NE(letter, '\0') << LabelText(label);
        // emplace keeps the earlier entry on a duplicate and returns an iterator to it, which
        // supplies the other label's text.
        const auto [at, added] = seen.emplace(letter, LabelText(label));
        EXPECT_TRUE(added) << LabelText(label) << " and " << at->second << " share '" << letter << "'";
    }
}

using L = WindowLabel;
// Each group holds labels shown together; the File menu is checked with both LogTraffic and
// StopTrafficLog, and the console with both Connect and Disconnect, since either label of each
// pair may be showing.
INSTANTIATE_TEST_SUITE_P(
    Groups, LabelGroupTest,
    ::testing::Values(Group{"MenuBar", {L::MenuFile, L::MenuView, L::MenuHelp}},
                      Group{"FileMenu", {L::About, L::UpdateReader, L::LogTraffic, L::SaveConsole, L::Exit}},
                      Group{"FileMenuWhileLogging",
                            {L::About, L::UpdateReader, L::StopTrafficLog, L::SaveConsole, L::Exit}},
                      Group{"ViewMenu",
                            {L::Timestamps, L::HexView, L::Find, L::FindNext, L::FindPrevious, L::LargerText,
                             L::SmallerText, L::Scrollback}},
                      Group{"HelpMenu", {L::TechniciansGuide}},
                      Group{"ConsoleConnected",
                            {L::PortList, L::Config, L::Disconnect, L::SendCmd, L::HexInput, L::Break,
                             L::LogProcessingTime}},
                      Group{"ConsoleClosed",
                            {L::PortList, L::Config, L::Connect, L::SendCmd, L::HexInput, L::Break,
                             L::LogProcessingTime}}),
    [](const auto& row) { return std::string(row.param.name); });

// PlainLabel gives the label text with its '&' access mark removed.
TEST(PlainLabelTest, DropsTheAccessLetterMark) {
    EXPECT_EQ(PlainLabel(WindowLabel::SmallerText), "Smaller text");
    EXPECT_EQ(PlainLabel(WindowLabel::Disconnect), "Disconnect");
}

} // namespace
} // namespace ostrel
