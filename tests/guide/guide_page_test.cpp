// The guide's page expansion: labels come from the window's label table (so a renamed control renames
// the guide), pictures get their window's title and the step's words as alt text, and a page with a
// placeholder the generator cannot fill fails with its line instead of showing "{{" to a reader.
#include "guide/guide_labels.h"
#include "guide/guide_page.h"

#include <gtest/gtest.h>

namespace ostrel::guide {
namespace {

// The expected text is built from PlainLabel and LabelKeys instead of fixed words, so renaming a
// control in the label table keeps this test passing; labels come out bold and shortcut keys as
// inline code, while the menu-file label is compared with the fixed word File.
TEST(GuidePage, LabelsReadAsTheWindowShowsThem) {
    const auto page =
        ExpandPage("Press {{label:connect}}, then {{label:menu-file}} > {{label:save-console}}.\n"
                   "Search with {{keys:find}}.");
    ASSERT_TRUE(page.ok()) << page.error().text;
    EXPECT_EQ(page->markdown, "Press **" + PlainLabel(WindowLabel::Connect) + "**, then **File** > **" +
                                  PlainLabel(WindowLabel::SaveConsole) + "**.\nSearch with `" +
                                  LabelKeys(WindowLabel::Find) + "`.");
}

// The override must reach both the text and the picture's alt text, and the table's own wording
// for connect must appear nowhere on the page.
TEST(GuidePage, AnOverriddenLabelShowsInTextAndAltText) {
    LabelOverrides overrides;
    ASSERT_TRUE(AddLabelOverride(overrides, "connect=Open link").ok());
    const auto page = ExpandPage("1. Press {{label:connect}}.\n{{shot:qt:first-start}}", overrides);
    ASSERT_TRUE(page.ok()) << page.error().text;
    EXPECT_NE(page->markdown.find("**Open link**"), std::string::npos) << page->markdown;
    EXPECT_EQ(page->markdown.find(PlainLabel(WindowLabel::Connect)), std::string::npos) << page->markdown;
    ASSERT_EQ(page->shots.size(), 1u);
    // The qt window is named "Linux window" in alt text, and the bold markers around the label are
    // dropped there.
    EXPECT_EQ(page->shots[0].alt, "Linux window: Press Open link.");
}

// The alt text is the first sentence of the list item holding the picture: link markup shrinks to
// its words, the wrapped line joins with a space, and neither "..." nor "cal." followed by
// lower-case words ends the sentence, so it stops before "Then".
TEST(GuidePage, APictureTakesItsOwnListItemsFirstSentence) {
    const auto page = ExpandPage(
        "1. Plug the reader in.\n2. Open [the list](first-start.html) and choose\n"
        "   the port... or type it, cal. value. Then press OK.\n\n   {{shot:win32:port}}\n3. Done.");
    ASSERT_TRUE(page.ok()) << page.error().text;
    ASSERT_EQ(page->shots.size(), 1u);
    EXPECT_EQ(page->shots[0].alt,
              "Windows window: Open the list and choose the port... or type it, cal. value.");
}

// Two pictures on one line both take the list item's sentence; a picture in a plain paragraph
// takes that paragraph's first sentence, joined across its line break.
TEST(GuidePage, PicturesSideBySideTakeTheStepsWords) {
    const auto page = ExpandPage("# Title\n\n- Choose the port in **the list**:\n\n"
                                 "  {{shot:qt:first-start}} {{shot:win32:first-start}}\n\n"
                                 "The console shows\nthe reply. It may take a second. {{shot:qt:console}}");
    ASSERT_TRUE(page.ok()) << page.error().text;
    ASSERT_EQ(page->shots.size(), 3u);
    EXPECT_EQ(page->shots[0].alt, "Linux window: Choose the port in the list:");
    EXPECT_EQ(page->shots[1].alt, "Windows window: Choose the port in the list:");
    EXPECT_EQ(page->shots[1].window, "win32");
    // The file path is built from the window and the shot name: win32 and first-start give
    // shots/win32-first-start.png.
    EXPECT_EQ(ShotFile(page->shots[1]), "shots/win32-first-start.png");
    EXPECT_EQ(page->shots[2].alt, "Linux window: The console shows the reply.");
    // The picture line keeps its two-space indent, and each image gets its window's name as title.
    EXPECT_NE(page->markdown.find("  ![Linux window: Choose the port in the list:](shots/qt-first-start.png "
                                  "\"Linux window\") ![Windows window: Choose the port in the list:]"
                                  "(shots/win32-first-start.png \"Windows window\")\n"),
              std::string::npos)
        << page->markdown;
}

// One refused page per row: the name shown in test listings, the page text, and a fragment its
// error must contain.
struct BadPage {
    const char* name;
    const char* page;
    const char* says;
};

class GuidePageRefuses : public ::testing::TestWithParam<BadPage> {};

TEST_P(GuidePageRefuses, NamingTheLine) {
    const auto page = ExpandPage(GetParam().page);
    ASSERT_FALSE(page.ok());
    EXPECT_NE(page.error().text.find("line 2: "), std::string::npos) << page.error().text;
    EXPECT_NE(page.error().text.find(GetParam().says), std::string::npos) << page.error().text;
}

INSTANTIATE_TEST_SUITE_P(
    Placeholders, GuidePageRefuses,
    ::testing::Values(BadPage{"UnknownLabel", "ok\nPress {{label:conect}}.", "'conect'"},
                      BadPage{"UnknownWindow", "ok\n{{shot:gtk:first-start}}", "'gtk'"},
                      BadPage{"ShotWithoutName", "ok\n{{shot:qt:}}", "without a shot name"},
                      BadPage{"UnknownKind", "ok\n{{colour:red}}", "unknown placeholder"},
                      BadPage{"LeftOpen", "ok\nPress {{label:connect.", "not closed"},
                      BadPage{"KeysOfAControlWithout", "ok\n{{keys:connect}}", "no shortcut keys"}),
    [](const ::testing::TestParamInfo<BadPage>& row) { return std::string(row.param.name); });

// An override needs a known control name and an "=" with a text; a refused one leaves the set
// empty instead of adding part of an entry.
TEST(GuidePage, OverridesNameAKnownControl) {
    LabelOverrides overrides;
    EXPECT_FALSE(AddLabelOverride(overrides, "conect=Open").ok());
    EXPECT_FALSE(AddLabelOverride(overrides, "connect").ok());
    EXPECT_TRUE(overrides.empty());
}

// Round-tripping every value from 0 to kWindowLabelCount - 1 also proves the names are distinct,
// since two labels sharing a name could not both be found again.
TEST(GuideLabels, EveryLabelHasANameThatFindsIt) {
    for (size_t i = 0; i < kWindowLabelCount; ++i) {
        const auto label = static_cast<WindowLabel>(i);
        EXPECT_EQ(LabelByName(LabelName(label)), label) << LabelName(label);
    }
}

} // namespace
} // namespace ostrel::guide
