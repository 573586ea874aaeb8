// Find in the console as both windows use it: where the next match lies from the selection, wrapping
// round, case, and the hold of the console while a match is shown.
#include "app/find_model.h"

#include <gtest/gtest.h>
#include <vector>

namespace ostrel {
namespace {

// "alpha beta ALPHA gamma alpha": matches of "alpha" at 0, 11 and 23.
constexpr std::u16string_view kText = u"alpha beta ALPHA gamma alpha";

struct FindCase {
    const char* name;
    std::u16string_view what;
    size_t selStart;
    size_t selEnd;
    bool forward;
    bool matchCase;
    std::optional<TextMatch> match;
};

class FindInTextTest : public testing::TestWithParam<FindCase> {};

TEST_P(FindInTextTest, FindsTheNextMatchFromTheSelection) {
    const FindCase& c = GetParam();
    EXPECT_EQ(FindInText(kText, c.what, c.selStart, c.selEnd, c.forward, c.matchCase), c.match);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FindInTextTest,
    testing::Values(FindCase{"FromTheTop", u"alpha", 0, 0, true, false, TextMatch{0, 5}},
                    FindCase{"PastTheSelectedMatchIgnoringCase", u"alpha", 0, 5, true, false,
                             TextMatch{11, 5}},
                    FindCase{"ForwardWrapsToTheTop", u"alpha", 23, 28, true, false, TextMatch{0, 5}},
                    FindCase{"BackwardBeforeTheSelection", u"alpha", 23, 28, false, false, TextMatch{11, 5}},
                    FindCase{"BackwardWrapsToTheLast", u"alpha", 0, 5, false, false, TextMatch{23, 5}},
                    FindCase{"MatchCaseSkipsOtherCase", u"alpha", 0, 5, true, true, TextMatch{23, 5}},
                    FindCase{"UpperCaseTypedFindsLower", u"GAMMA", 0, 0, true, false, TextMatch{17, 5}},
                    FindCase{"TheOnlyMatchIsFoundAgain", u"beta", 6, 10, true, false, TextMatch{6, 4}},
                    FindCase{"SelectionBeyondTheTextWraps", u"beta", 99, 99, true, false, TextMatch{6, 4}},
                    FindCase{"NotThere", u"delta", 0, 0, true, false, std::nullopt},
                    FindCase{"NothingTyped", u"", 0, 0, true, false, std::nullopt}),
    [](const auto& row) { return std::string(row.param.name); });

// Both ends of the alphabet fold; what lies beside them (the console's "[" and "@") does not.
TEST(FindInText, EveryLetterFoldsAndNothingElse) {
    EXPECT_EQ(FindInText(u"[xyz@abc]", u"XYZ@ABC", 0, 0, true, false), (TextMatch{1, 7}));
    EXPECT_EQ(FindInText(u"{xyz`abc}", u"[XYZ@ABC]", 0, 0, true, false), std::nullopt);
}

TEST(FindHold, HoldsOnceAtTheFirstMatchAndLetsGoOnClose) {
    std::vector<bool> told;
    FindHold hold([&told](bool holding) { told.push_back(holding); });
    hold.Matched();
    hold.Matched();
    EXPECT_TRUE(hold.Holding());
    EXPECT_EQ(told, std::vector<bool>{true});
    hold.Closed();
    EXPECT_FALSE(hold.Holding());
    EXPECT_EQ(told, (std::vector<bool>{true, false}));
    // The next search after a close holds again.
    hold.Matched();
    EXPECT_EQ(told, (std::vector<bool>{true, false, true}));
}

} // namespace
} // namespace ostrel
